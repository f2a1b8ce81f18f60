"""The system views a client may ask about sessions, connections, locks and
tables: each is its columns (name, type) and a function giving its rows
(dicts by lower-case column name) for the asking session."""

from . import sqltypes as t

NV128 = t.nvarchar_type(128, True)


def _sessions(session):
    return [{"session_id": s.spid, "login_name": s.user, "host_name": s.host,
             "program_name": s.app, "login_time": s.login_time, "status": s.status(),
             "database_id": s.database_id(), "is_user_process": 1}
            for s in session.server.sessions()]


def _connections(session):
    return [{"session_id": s.spid, "encrypt_option": "FALSE", "net_transport": "TCP",
             "auth_scheme": "SQL", "client_net_address": s.peer[0], "client_tcp_port": s.peer[1],
             "connect_time": s.login_time, "protocol_version": 0x74000004}
            for s in session.server.sessions()]


def _locks(session):
    return [{"resource_type": "APPLICATION", "resource_database_id": lock.database_id,
             "resource_description": lock.description, "request_mode": lock.mode_code,
             "request_status": "GRANT", "request_session_id": lock.spid,
             "request_owner_type": lock.owner.upper()}
            for lock in session.server.applocks.held()]


def _tables(session):
    return [{"name": name, "object_id": 1000 + i, "schema_id": 1, "type": "U",
             "type_desc": "USER_TABLE"}
            for i, name in enumerate(session.catalog.table_names())]


def _information_schema_tables(session):
    return [{"table_catalog": session.database.name, "table_schema": "dbo", "table_name": name,
             "table_type": "BASE TABLE"} for name in session.catalog.table_names()]


VIEWS = {
    "sys.dm_exec_sessions": ([
        ("session_id", t.smallint_type(False)), ("login_name", t.nvarchar_type(128, False)),
        ("host_name", NV128), ("program_name", NV128), ("login_time", t.datetime_type(False)),
        ("status", t.nvarchar_type(30, False)), ("database_id", t.smallint_type(False)),
        ("is_user_process", t.bit_type(False))], _sessions),
    "sys.dm_exec_connections": ([
        ("session_id", t.int_type(True)), ("encrypt_option", t.nvarchar_type(40, False)),
        ("net_transport", t.nvarchar_type(40, False)), ("auth_scheme", t.nvarchar_type(40, False)),
        ("client_net_address", t.varchar_type(48, True)), ("client_tcp_port", t.int_type(True)),
        ("connect_time", t.datetime_type(False)), ("protocol_version", t.int_type(True))],
        _connections),
    "sys.dm_tran_locks": ([
        ("resource_type", t.nvarchar_type(60, False)), ("resource_database_id", t.int_type(True)),
        ("resource_description", t.nvarchar_type(256, True)),
        ("request_mode", t.nvarchar_type(60, False)),
        ("request_status", t.nvarchar_type(60, False)), ("request_session_id", t.int_type(False)),
        ("request_owner_type", t.nvarchar_type(60, False))], _locks),
    "sys.tables": ([
        ("name", t.sysname_type(False)), ("object_id", t.int_type(False)),
        ("schema_id", t.int_type(False)), ("type", t.varchar_type(2, True)),
        ("type_desc", t.nvarchar_type(60, True))], _tables),
    "information_schema.tables": ([
        ("TABLE_CATALOG", NV128), ("TABLE_SCHEMA", NV128), ("TABLE_NAME", t.sysname_type(False)),
        ("TABLE_TYPE", t.varchar_type(10, True))], _information_schema_tables),
}
