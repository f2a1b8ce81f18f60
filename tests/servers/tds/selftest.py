#!/usr/bin/python3
"""Self-test of the TDS test server through the real FreeTDS ODBC driver.

Starts two instances of scripts/tds-test-server.sh (one answering, one
silent) with a private ODBC configuration and talks to them with the calls
the program makes (odbc_client). The expected answers are SQL Server's, as
its documentation and the program's expected MS SQL log state them.

    /usr/bin/python3 tests/servers/tds/selftest.py [-v] [TestClass.test_name]
"""

import glob
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "..", "scripts", "tds-test-server.sh")
USER, PASSWORD = "velmar", "Velmar4test"
SPECIAL_USER, SPECIAL_PASSWORD = "velmar_special", "p;w}{=%s 'x"
NOCREATE_USER, NOCREATE_PASSWORD = "velmar_nocreate", "Velmar4nocreate"
class Approx:
    """A float as the driver writes it in text (FreeTDS prints 17 digits)."""

    def __init__(self, value):
        self.value = value

    def __eq__(self, text):
        return abs(float(text) - self.value) < 1e-9

    def __repr__(self):
        return "~%r" % self.value


CZECH = "Příliš žluťoučký kůň úpěl ďábelské ódy"
TABLE = "velmar4_test"
CREATE = ("CREATE TABLE [dbo].[velmar4_test] ([retezec] [varchar] (255) NOT NULL DEFAULT '', "
          "[ccislo] [int] NOT NULL DEFAULT 0,[rcislo] [float] NOT NULL DEFAULT 0,[datcas] "
          "[datetime] NOT NULL DEFAULT GETDATE())")

odbc = None  # odbc_client, imported once the private ODBC configuration is in place
work = None
servers = []


class ServerProcess:
    def __init__(self, name, *extra):
        self.control = os.path.join(work, name + ".control")
        self.log = open(os.path.join(work, name + ".log"), "w+")
        self.proc = subprocess.Popen(
            [SCRIPT, "--port", "0", "--user", USER, "--password", PASSWORD,
             "--add-user", SPECIAL_USER, SPECIAL_PASSWORD,
             "--nocreate-user", NOCREATE_USER, NOCREATE_PASSWORD,
             "--database", "velmar", "--control", self.control] + list(extra),
            stdout=subprocess.PIPE, stderr=self.log, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("listening on 127.0.0.1:"):
            raise RuntimeError("server did not start: %r" % line)
        self.port = int(line.rsplit(":", 1)[1])

    def faults(self, text):
        """Replaces the control file (a new file, so the server sees the change)."""
        tmp = self.control + ".tmp"
        with open(tmp, "w") as f:
            f.write(text)
        os.replace(tmp, self.control)

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise
        finally:
            self.log.close()


def _driver():
    found = glob.glob("/usr/lib/*/odbc/libtdsodbc.so")
    if not found:
        raise unittest.SkipTest("FreeTDS ODBC driver (tdsodbc) not installed")
    return found[0]


def setUpModule():
    global odbc, work, main, silent
    work = tempfile.mkdtemp(prefix="tds-selftest-")
    main = ServerProcess("main")
    silent = ServerProcess("silent", "--silent")
    servers.extend([main, silent])
    with open(os.path.join(work, "odbcinst.ini"), "w") as f:
        f.write("[FreeTDS]\nDriver=%s\n" % _driver())
    sources = {"main": (main.port, "TDS_Version=7.4\n"), "auto": (main.port, ""),
               "silent": (silent.port, "TDS_Version=7.4\n")}
    with open(os.path.join(work, "odbc.ini"), "w") as f:
        for name, (port, extra) in sources.items():
            f.write("[%s]\nDriver=FreeTDS\nServer=127.0.0.1\nPort=%d\nDatabase=velmar\n"
                    "ClientCharset=CP1250\n%s\n" % (name, port, extra))
    os.environ["ODBCSYSINI"] = work
    os.environ["ODBCINI"] = os.path.join(work, "odbc.ini")
    sys.path.insert(0, HERE)
    import odbc_client
    odbc = odbc_client


def tearDownModule():
    for server in servers:
        server.stop()
    if os.environ.get("TDS_SELFTEST_KEEP"):
        print("logs kept in", work)
    else:
        shutil.rmtree(work, ignore_errors=True)


def connect(user=USER, password=PASSWORD, dsn="main", **kw):
    return odbc.Connection(dsn, user, password, **kw)


class ServerCase(unittest.TestCase):
    def setUp(self):
        main.faults("")

    def assertServerError(self, call, number, severity, text):
        """severity None: FreeTDS tells no class for a failed login."""
        with self.assertRaises(odbc.OdbcError) as caught:
            call()
        diag = caught.exception.find(number)
        self.assertIsNotNone(diag, caught.exception.diags)
        if severity is not None:
            self.assertEqual(diag.severity, severity)
        self.assertTrue(diag.text.endswith("]" + text), diag.text)

    def fresh_table(self, c):
        try:
            c.execute("DROP TABLE [dbo].[velmar4_test]")
        except odbc.OdbcError:
            pass
        c.execute(CREATE)


class LoginTest(ServerCase):
    def test_good_login_tells_the_driver_it_is_sql_server(self):
        for dsn in ("main", "auto"):
            with connect(dsn=dsn) as c:
                self.assertEqual(c.info(odbc.SQL_DBMS_NAME), "Microsoft SQL Server")
                self.assertTrue(c.info(odbc.SQL_DBMS_VER).startswith("14.00."))
                self.assertEqual(c.info(odbc.SQL_DATABASE_NAME), "velmar")
                self.assertEqual(c.execute("SELECT 1").rows, [("1",)])

    def test_bad_logins_fail_with_18456(self):
        for user, password in ((USER, "wrong"), (USER, PASSWORD.upper()), ("nobody", PASSWORD),
                               (SPECIAL_USER, PASSWORD)):
            with self.subTest(user=user, password=password):
                self.assertServerError(lambda: connect(user, password), 18456, None,
                                       "Login failed for user '%s'." % user)

    def test_login_with_special_characters_in_the_password(self):
        with connect(SPECIAL_USER, SPECIAL_PASSWORD) as c:
            self.assertEqual(c.execute("SELECT SUSER_SNAME()").rows, [(SPECIAL_USER,)])

    def test_unknown_database_fails_the_login(self):
        with open(os.environ["ODBCINI"], "a") as f:
            f.write("[nodb]\nDriver=FreeTDS\nServer=127.0.0.1\nPort=%d\nDatabase=missing\n"
                    "TDS_Version=7.4\n" % main.port)
        self.assertServerError(lambda: connect(dsn="nodb"), 4060, None,
                               'Cannot open database "missing" requested by the login. '
                               "The login failed.")


# The automatic test's MS SQL statements in order, with SQL Server's answers:
# rows (as SQL_C_CHAR text), or the row count of a statement without rows.
STRINGS = [("Velmar 4", "'Velmar 4'"), ("'Velmar 4'", "'''Velmar 4'''"),
           ('"Velmar 4"', "'\"Velmar 4\"'"), (r"\V\e\l\m\a\r\4\n\0", r"'\V\e\l\m\a\r\4\n\0'"),
           ("ÁÄČĎÉĚÍĽŇÓŔŘŠŤÚŮÝŽáäčďéěíľňóŕřšťúůýž", "'ÁÄČĎÉĚÍĽŇÓŔŘŠŤÚŮÝŽáäčďéěíľňóŕřšťúůýž'"),
           (CZECH, "'%s'" % CZECH)]
RUN = [(CREATE, -1)]
for value, literal in STRINGS:
    RUN += [("INSERT INTO velmar4_test (retezec) VALUES (%s)" % literal, 1),
            ("SELECT retezec FROM velmar4_test", [(value,)]),
            ("DELETE FROM velmar4_test WHERE retezec=%s" % literal, 1)]
for number in ("1234", "-1424831182"):
    RUN += [("INSERT INTO velmar4_test (ccislo) VALUES (%s)" % number, 1),
            ("SELECT ccislo FROM velmar4_test", [(number,)]),
            ("DELETE FROM velmar4_test WHERE ccislo=%s" % number, 1)]
RUN += [
    ("INSERT INTO velmar4_test (rcislo) VALUES (12.3456)", 1),
    ("SELECT rcislo FROM velmar4_test", [(Approx(12.3456),)]),
    ("DELETE FROM velmar4_test", 1),
    ("INSERT INTO velmar4_test (datcas) VALUES ({ts '2004-02-29 21:34:56'})", 1),
    ("SELECT datcas FROM velmar4_test", [("2004-02-29 21:34:56.000",)]),
    ("SELECT year(datcas) as yr, month(datcas) as mo, day(datcas) as dy, DATEPART(hh,datcas) as "
     "hr, DATEPART(mi,datcas) as mi, DATEPART(ss, datcas) as se FROM velmar4_test",
     [("2004", "2", "29", "21", "34", "56")]),
    ("DELETE FROM velmar4_test", 1),
] + [("INSERT INTO velmar4_test (ccislo) VALUES (%d)" % i, 1) for i in range(1, 11)] + [
    ("SELECT TOP 3 ccislo FROM velmar4_test ORDER BY ccislo DESC", [("10",), ("9",), ("8",)]),
    ("DELETE FROM velmar4_test", 10),
    ("INSERT INTO velmar4_test (ccislo) VALUES (0)", 1),
    ("ALTER TABLE velmar4_test ADD novy_sloupec varchar(32) NOT NULL DEFAULT 'abcd'", -1),
    ("SELECT novy_sloupec FROM velmar4_test", [("abcd",)]),
    ("DELETE FROM velmar4_test", 1),
    ("INSERT INTO velmar4_test (ccislo) VALUES (1)", 1),
    ("BEGIN TRANSACTION", -1),
    ("UPDATE velmar4_test SET ccislo=2", 1),
    ("ROLLBACK TRANSACTION", -1),
    ("SELECT ccislo FROM velmar4_test", [("1",)]),
    ("BEGIN TRANSACTION", -1),
    ("UPDATE velmar4_test SET ccislo=3", 1),
    ("COMMIT TRANSACTION", -1),
    ("SELECT ccislo FROM velmar4_test", [("3",)]),
    ("UPDATE velmar4_test SET ccislo=4 WHERE ccislo=5", 0),
    ("DELETE FROM velmar4_test WHERE ccislo=5", 0),
    ("DELETE FROM velmar4_test", 1),
    ("sp_tables NULL, NULL, NULL, \"'TABLE'\"", [("velmar", "dbo", "velmar4_test", "TABLE", None)]),
    ("DROP TABLE [dbo].[velmar4_test]", -1),
    ("sp_tables NULL, NULL, NULL, \"'TABLE'\"", []),
]


class DialectTest(ServerCase):
    def test_the_automatic_test_statements(self):
        with connect() as c:
            try:
                c.execute("DROP TABLE [dbo].[velmar4_test]")
            except odbc.OdbcError:
                pass
            for sql, expected in RUN:
                with self.subTest(sql=sql):
                    result = c.execute(sql)
                    if isinstance(expected, list):
                        self.assertEqual(result.rows, expected)
                    else:
                        self.assertEqual(result.rowcount, expected)

    def test_result_columns_carry_sql_server_types(self):
        with connect() as c:
            self.fresh_table(c)
            c.execute("INSERT INTO velmar4_test (retezec) VALUES ('a')")
            cols = c.execute("SELECT * FROM velmar4_test").columns
            self.assertEqual([(n, t, size, nullable) for n, t, _, size, nullable in cols],
                             [("retezec", "varchar", 255, 0), ("ccislo", "int", 10, 0),
                              ("rcislo", "float", 53, 0), ("datcas", "datetime", 23, 0)])
            cols = c.execute("sp_tables NULL, NULL, NULL, \"'TABLE'\"").columns
            self.assertEqual([(n, t) for n, t, *_ in cols],
                             [("TABLE_QUALIFIER", "nvarchar"), ("TABLE_OWNER", "nvarchar"),
                              ("TABLE_NAME", "nvarchar"), ("TABLE_TYPE", "varchar"),
                              ("REMARKS", "varchar")])

    def test_defaults_fill_the_columns_not_named(self):
        with connect() as c:
            self.fresh_table(c)
            before = time.time()
            c.execute("INSERT INTO velmar4_test (ccislo) VALUES (7)")
            row = c.execute("SELECT retezec, ccislo, rcislo, datcas FROM velmar4_test").rows[0]
            self.assertEqual(row[:3], ("", "7", Approx(0)))
            stamp = time.mktime(time.strptime(row[3][:19], "%Y-%m-%d %H:%M:%S"))
            self.assertLess(abs(stamp - before), 5)

    def test_text_compares_case_insensitively_and_ignores_trailing_spaces(self):
        # Czech_CI_AS: case does not count, accents do.
        with connect() as c:
            self.fresh_table(c)
            c.execute("INSERT INTO velmar4_test (retezec) VALUES ('Žluťoučký')")
            for literal, count in (("'ŽLUŤOUČKÝ'", 1), ("'žluťoučký  '", 1), ("'Zlutoucky'", 0)):
                with self.subTest(literal=literal):
                    rows = c.execute("SELECT retezec FROM velmar4_test WHERE retezec=%s"
                                     % literal).rows
                    self.assertEqual(len(rows), count)

    def test_transactions_through_autocommit_and_sqlendtran(self):
        # The program's BeginTrans/CommitTrans/RollbackTrans: autocommit off,
        # SQLEndTran, autocommit on again.
        with connect() as c:
            self.fresh_table(c)
            c.execute("INSERT INTO velmar4_test (ccislo) VALUES (1)")
            for value, commit, expected in ((2, False, "1"), (3, True, "3")):
                c.set_autocommit(False)
                self.assertEqual(c.execute("UPDATE velmar4_test SET ccislo=%d" % value).rowcount, 1)
                c.end_tran(commit)
                c.set_autocommit(True)
                self.assertEqual(c.execute("SELECT ccislo FROM velmar4_test").rows, [(expected,)])
            # FreeTDS rolls back what is pending when autocommit goes back on.
            c.set_autocommit(False)
            c.execute("UPDATE velmar4_test SET ccislo=9")
            c.set_autocommit(True)
            self.assertEqual(c.execute("SELECT ccislo FROM velmar4_test").rows, [("3",)])

    def test_ddl_is_transactional(self):
        with connect() as c:
            self.fresh_table(c)
            c.set_autocommit(False)
            c.execute("DROP TABLE [dbo].[velmar4_test]")
            c.end_tran(False)
            c.set_autocommit(True)
            self.assertEqual(c.execute("SELECT ccislo FROM velmar4_test").rows, [])

    def test_manual_tests_table_has_a_primary_key(self):
        with connect() as c:
            try:
                c.execute("DROP TABLE [dbo].[rucni]")
            except odbc.OdbcError:
                pass
            c.execute("CREATE TABLE [dbo].[rucni] ([pole] [varchar] (255) NOT NULL DEFAULT '' "
                      "PRIMARY KEY)")
            for value in ("b", "a"):
                self.assertEqual(c.execute("INSERT INTO rucni (pole) VALUES (?)", [value]).rowcount,
                                 1)
            # Read in the clustered index's order.
            self.assertEqual(c.execute("SELECT pole FROM rucni").rows, [("a",), ("b",)])
            with self.assertRaises(odbc.OdbcError) as caught:
                c.execute("INSERT INTO rucni (pole) VALUES (?)", ["A"])
            diag = caught.exception.find(2627)
            self.assertIsNotNone(diag)
            self.assertRegex(diag.text, r"\]Violation of PRIMARY KEY constraint 'PK__rucni__\w+'\. "
                             r"Cannot insert duplicate key in object 'dbo\.rucni'\. "
                             r"The duplicate key value is \(A\)\.$")
            c.execute("DROP TABLE [dbo].[rucni]")


class BoundParameterTest(ServerCase):
    """The manual tests' INSERT/DELETE/SELECT with a bound text parameter,
    which FreeTDS sends as sp_executesql with @P1."""

    def test_values_are_values(self):
        hostile = ["x'); DROP TABLE velmar4_test;--", "'", "", CZECH, "a\\'b", "100%_"]
        with connect() as c:
            self.fresh_table(c)
            for value in hostile:
                with self.subTest(value=value):
                    self.assertEqual(c.execute("INSERT INTO velmar4_test (retezec) VALUES (?)",
                                               [value]).rowcount, 1)
                    self.assertEqual(c.execute("SELECT retezec FROM velmar4_test WHERE "
                                               "(retezec=?)", [value]).rows, [(value,)])
                    self.assertEqual(c.execute("DELETE FROM velmar4_test WHERE (retezec=?)",
                                               [value]).rowcount, 1)

    def test_delete_matching_nothing_counts_zero(self):
        with connect() as c:
            self.fresh_table(c)
            c.execute("INSERT INTO velmar4_test (retezec) VALUES (?)", ["abc"])
            self.assertEqual(c.execute("DELETE FROM velmar4_test WHERE (retezec=?)",
                                       ["abd"]).rowcount, 0)
            self.assertEqual(c.execute("SELECT retezec FROM velmar4_test").rows, [("abc",)])

    def test_null_parameter_into_not_null_column(self):
        with connect() as c:
            self.fresh_table(c)
            self.assertServerError(
                lambda: c.execute("INSERT INTO velmar4_test (retezec) VALUES (?)", [None]),
                515, 16, "Cannot insert the value NULL into column 'retezec', table "
                         "'velmar.dbo.velmar4_test'; column does not allow nulls. INSERT fails.")


# (user, statement, number, class, text); velmar4_test exists and is empty.
ERRORS = [
    (USER, "SELECT a FROM nothing", 208, 16, "Invalid object name 'nothing'."),
    (USER, "INSERT INTO dbo.nothing (a) VALUES (1)", 208, 16, "Invalid object name 'dbo.nothing'."),
    (USER, "SELECT nothing FROM velmar4_test", 207, 16, "Invalid column name 'nothing'."),
    (USER, CREATE, 2714, 16, "There is already an object named 'velmar4_test' in the database."),
    (NOCREATE_USER, "CREATE TABLE [dbo].[jina] ([a] [int])", 262, 14,
     "CREATE TABLE permission denied in database 'velmar'."),
    (USER, "INSERT INTO velmar4_test (retezec) VALUES (NULL)", 515, 16,
     "Cannot insert the value NULL into column 'retezec', table 'velmar.dbo.velmar4_test'; "
     "column does not allow nulls. INSERT fails."),
    (USER, "SELECT 1 +", 102, 15, "Incorrect syntax near '+'."),
    (USER, "INSERT INTO velmar4_test (retezec) VALUES ('a' 'b')", 102, 15,
     "Incorrect syntax near 'b'."),
    (USER, "DROP TABLE [dbo].[nothing]", 3701, 11,
     "Cannot drop the table 'dbo.nothing', because it does not exist or you do not have "
     "permission."),
    (USER, "FROBNICATE velmar4_test", 2812, 16, "Could not find stored procedure 'FROBNICATE'."),
    (USER, "INSERT INTO velmar4_test (ccislo) VALUES (3000000000)", 8115, 16,
     "Arithmetic overflow error converting expression to data type int."),
    (USER, "INSERT INTO velmar4_test (ccislo) VALUES ('abc')", 245, 16,
     "Conversion failed when converting the varchar value 'abc' to data type int."),
    (USER, "INSERT INTO velmar4_test (retezec) VALUES ('%s')" % ("x" * 256), 8152, 16,
     "String or binary data would be truncated."),
    (USER, "COMMIT TRANSACTION", 3902, 16,
     "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION."),
]


class ErrorTest(ServerCase):
    def test_errors_carry_sql_server_numbers_classes_and_texts(self):
        with connect() as owner:
            self.fresh_table(owner)
            for user, sql, number, severity, text in ERRORS:
                password = NOCREATE_PASSWORD if user == NOCREATE_USER else PASSWORD
                with self.subTest(sql=sql), connect(user, password) as c:
                    self.assertServerError(lambda: c.execute(sql), number, severity, text)
            # Nothing of a failed statement stays.
            self.assertEqual(owner.execute("SELECT retezec FROM velmar4_test").rows, [])

    def test_user_without_create_may_still_use_the_table(self):
        with connect() as owner:
            self.fresh_table(owner)
            with connect(NOCREATE_USER, NOCREATE_PASSWORD) as c:
                self.assertEqual(c.execute("INSERT INTO velmar4_test (ccislo) VALUES (5)").rowcount,
                                 1)
                self.assertEqual(c.execute("DELETE FROM velmar4_test").rowcount, 1)


class SessionTest(ServerCase):
    """What the program asks about the server and the other sessions."""

    def test_server_facts(self):
        with connect() as c:
            version, edition, spid = c.execute(
                "SELECT SERVERPROPERTY('ProductVersion'), SERVERPROPERTY('Edition'), "
                "@@SPID").rows[0]
            self.assertRegex(version, r"^14\.0\.\d+\.\d+$")
            self.assertTrue(edition)
            self.assertGreater(int(spid), 50)
            self.assertTrue(c.execute("SELECT @@VERSION").rows[0][0].startswith(
                "Microsoft SQL Server"))
            self.assertEqual(c.execute("SELECT encrypt_option FROM sys.dm_exec_connections "
                                       "WHERE session_id = @@SPID").rows, [("FALSE",)])

    def applock(self, c, timeout=0):
        return c.execute(
            "DECLARE @r int; EXEC @r = sp_getapplock @Resource=N'velmar4_test', "
            "@LockMode='Exclusive', @LockOwner='Session', @LockTimeout=%d; SELECT @r"
            % timeout).rows[0][0]

    def test_case_expressions(self):
        with connect() as c:
            self.assertEqual(c.execute("SELECT CASE WHEN 1 = 2 THEN 'a' WHEN 2 = 2 THEN 'b' "
                                       "ELSE 'c' END").rows, [("b",)])
            self.assertEqual(c.execute("SELECT CASE 3 WHEN 1 THEN 10 WHEN 3 THEN 30 END").rows,
                             [("30",)])
            self.assertEqual(c.execute("SELECT CASE WHEN 1 = 2 THEN 1 END").rows, [(None,)])
            # The run lock as the program asks for it.
            taken = ("SET NOCOUNT ON; DECLARE @r int; EXEC @r = sp_getapplock @Resource = "
                     "'velmar4_case', @LockMode = 'Exclusive', @LockOwner = 'Session', "
                     "@LockTimeout = 0; SELECT CASE WHEN @r >= 0 THEN 1 ELSE 0 END")
            self.assertEqual(c.execute(taken).rows, [("1",)])
            with connect() as other:
                self.assertEqual(other.execute(taken).rows, [("0",)])

    def test_application_lock_is_shared_by_sessions_and_ends_with_its_session(self):
        a = connect()
        with connect(SPECIAL_USER, SPECIAL_PASSWORD) as b:
            self.assertEqual(self.applock(a), "0")
            self.assertEqual(self.applock(a), "0")  # the holder may ask again
            self.assertEqual(self.applock(b), "-1")
            holder = b.execute("SELECT request_session_id FROM sys.dm_tran_locks WHERE "
                               "resource_type = 'APPLICATION' AND resource_description LIKE "
                               "'%velmar4_test%'").rows
            a_spid = a.execute("SELECT @@SPID").rows[0][0]
            self.assertEqual(holder, [(a_spid,)])
            who = b.execute("SELECT login_name, host_name FROM sys.dm_exec_sessions WHERE "
                            "session_id = %s" % a_spid).rows
            self.assertEqual(who[0][0], USER)
            a.close()
            # The server notices the end of the session a moment later.
            self.assertIn(self.applock(b, timeout=5000), ("0", "1"))
            released = b.execute("DECLARE @r int; EXEC @r = sp_releaseapplock "
                                 "@Resource=N'velmar4_test', @LockOwner='Session'; SELECT @r")
            self.assertEqual(released.rows, [("0",)])

    def test_lock_waits_for_the_holder_with_a_timeout(self):
        with connect() as a, connect() as b:
            self.assertEqual(self.applock(a), "0")
            threading.Timer(0.5, lambda: a.execute(
                "EXEC sp_releaseapplock @Resource=N'velmar4_test', @LockOwner='Session'")).start()
            started = time.monotonic()
            self.assertEqual(self.applock(b, timeout=5000), "1")  # granted after waiting
            self.assertLess(time.monotonic() - started, 4)

    def test_releasing_a_lock_not_held_is_error_1223(self):
        with connect() as c:
            self.assertServerError(
                lambda: c.execute("EXEC sp_releaseapplock @Resource=N'nic', "
                                  "@LockOwner='Session'"), 1223, 16,
                "Cannot release the application lock (Database Principal: 'public', Resource: "
                "'nic') because it is not currently held.")

    def test_tables_are_shared_and_uncommitted_work_blocks_readers(self):
        with connect() as a, connect() as b:
            self.fresh_table(a)
            a.set_autocommit(False)
            a.execute("INSERT INTO velmar4_test (ccislo) VALUES (42)")
            b.set_query_timeout(1)
            with self.assertRaises(odbc.OdbcError) as caught:
                b.execute("SELECT ccislo FROM velmar4_test")
            self.assertEqual(caught.exception.diags[0].state, "HYT00")
            a.end_tran(True)
            a.set_autocommit(True)
            self.assertEqual(b.execute("SELECT ccislo FROM velmar4_test").rows, [("42",)])


class FaultTest(ServerCase):
    def test_silent_server_times_the_login_out(self):
        # An empty control file leaves the command line's faults.
        silent.faults("")
        started = time.monotonic()
        with self.assertRaises(odbc.OdbcError) as caught:
            connect(dsn="silent", login_timeout=2)
        self.assertEqual(caught.exception.diags[0].state, "HYT00")
        self.assertLess(time.monotonic() - started, 8)

    def test_stalled_statement_with_attention_acknowledged(self):
        main.faults("stall_at=STALL_HERE\nstall_attention=ack\n")
        with connect() as c:
            c.set_query_timeout(1)
            with self.assertRaises(odbc.OdbcError) as caught:
                c.execute("SELECT 'STALL_HERE'")
            self.assertEqual(caught.exception.diags[0].state, "HYT00")
            self.assertEqual(c.execute("SELECT 2").rows, [("2",)])

    def test_stalled_statement_with_attention_ignored_loses_the_connection(self):
        main.faults("stall_at=STALL_HERE\nstall_attention=ignore\n")
        with connect() as c:
            c.set_query_timeout(1)
            with self.assertRaises(odbc.OdbcError) as caught:
                c.execute("SELECT 'STALL_HERE'")
            self.assertEqual(caught.exception.diags[0].state, "HYT00")
            with self.assertRaises(odbc.OdbcError) as caught:
                c.execute("SELECT 2")
            self.assertEqual(caught.exception.diags[0].state, "08S01")

    def test_sqlcancel_from_another_thread(self):
        main.faults("stall_at=STALL_HERE\n")
        with connect() as c:
            # Without an acknowledgement the driver would wait for ever.
            c.set_query_timeout(5)
            threading.Timer(0.3, c.cancel).start()
            started = time.monotonic()
            with self.assertRaises(odbc.OdbcError) as caught:
                c.execute("SELECT 'STALL_HERE'")
            self.assertEqual(caught.exception.diags[0].state, "HY008")
            self.assertLess(time.monotonic() - started, 3)
            self.assertEqual(c.execute("SELECT 2").rows, [("2",)])

    def test_dropped_connections(self):
        main.faults("drop_at=DROP_HERE\n")
        with connect() as c:
            self.assertEqual(c.execute("SELECT 1").rows, [("1",)])
            self.assertRaises(odbc.OdbcError, c.execute, "SELECT 'DROP_HERE'")
            self.assertRaises(odbc.OdbcError, c.execute, "SELECT 1")
        main.faults("drop_after_login=1\n")
        with connect() as c:
            self.assertRaises(odbc.OdbcError, c.execute, "SELECT 1")

    def test_faults_for_one_login_leave_the_others_alone(self):
        main.faults("drop_at=SELECT\nuser=%s\n" % SPECIAL_USER)
        with connect() as c:
            self.assertEqual(c.execute("SELECT 1").rows, [("1",)])
        with connect(SPECIAL_USER, SPECIAL_PASSWORD) as c:
            self.assertRaises(odbc.OdbcError, c.execute, "SELECT 1")

    def test_gate_holds_a_statement_until_released(self):
        gate = os.path.join(work, "gate")
        main.faults("gate_at=GATE_HERE\ngate_file=%s\n" % gate)
        results = {}
        with connect() as a, connect() as b:
            waiting = threading.Thread(
                target=lambda: results.update(a=a.execute("SELECT 'GATE_HERE'").rows))
            waiting.start()
            time.sleep(0.5)
            self.assertEqual(b.execute("SELECT 2").rows, [("2",)])
            self.assertNotIn("a", results)
            open(gate, "w").close()
            waiting.join(5)
            self.assertEqual(results.get("a"), [("GATE_HERE",)])


if __name__ == "__main__":
    unittest.main()
