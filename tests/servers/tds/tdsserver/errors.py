"""SQL Server's messages by number: class (severity), state and text, as
SQL Server 2017 words them (sys.messages, us_english)."""


class SqlError(Exception):
    """A statement failed with one of SQL Server's errors."""

    def __init__(self, number, *args, state=None, severity=None):
        known = CATALOG[number]
        self.number = number
        self.severity = known[0] if severity is None else severity
        self.state = known[1] if state is None else state
        self.text = known[2] % args if args else known[2]
        # An error that ends the connection rather than the statement.
        self.fatal = self.severity >= 20
        super().__init__("Msg %d, Level %d, State %d: %s" % (
            self.number, self.severity, self.state, self.text))


# number: (class, state, text)
CATALOG = {
    102: (15, 1, "Incorrect syntax near '%s'."),
    105: (15, 1, "Unclosed quotation mark after the character string '%s'."),
    137: (15, 2, 'Must declare the scalar variable "%s".'),
    156: (15, 1, "Incorrect syntax near the keyword '%s'."),
    207: (16, 1, "Invalid column name '%s'."),
    208: (16, 1, "Invalid object name '%s'."),
    241: (16, 1, "Conversion failed when converting date and/or time from character string."),
    242: (16, 3, "The conversion of a varchar data type to a datetime data type resulted in an "
                 "out-of-range value."),
    245: (16, 1, "Conversion failed when converting the varchar value '%s' to data type %s."),
    262: (14, 1, "CREATE TABLE permission denied in database '%s'."),
    515: (16, 2, "Cannot insert the value NULL into column '%s', table '%s'; column does not "
                 "allow nulls. %s fails."),
    2627: (14, 1, "Violation of PRIMARY KEY constraint '%s'. Cannot insert duplicate key in "
                  "object '%s'. The duplicate key value is (%s)."),
    2705: (16, 5, "Column names in each table must be unique. Column name '%s' in table '%s' is "
                  "specified more than once."),
    2714: (16, 6, "There is already an object named '%s' in the database."),
    2812: (16, 62, "Could not find stored procedure '%s'."),
    3701: (11, 5, "Cannot drop the table '%s', because it does not exist or you do not have "
                  "permission."),
    3902: (16, 1, "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION."),
    3903: (16, 1, "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION."),
    4060: (11, 1, 'Cannot open database "%s" requested by the login. The login failed.'),
    4901: (16, 1, "ALTER TABLE only allows columns to be added that can contain nulls, or have a "
                  "DEFAULT definition specified, or the column being added is an identity or "
                  "timestamp column, or alternatively if none of the previous conditions are "
                  "satisfied the table must be empty to allow addition of this column. Column "
                  "'%s' cannot be added to non-empty table '%s' because it does not satisfy "
                  "these conditions."),
    8115: (16, 2, "Arithmetic overflow error converting %s to data type %s."),
    8152: (16, 14, "String or binary data would be truncated."),
    8144: (16, 2, "Procedure or function %s has too many arguments specified."),
    195: (15, 10, "'%s' is not a recognized built-in function name."),
    2760: (16, 1, 'The specified schema name "%s" either does not exist or you do not have '
                  "permission to use it."),
    109: (15, 1, "There are more columns in the INSERT statement than values specified in the "
                 "VALUES clause. The number of values in the VALUES clause must match the number "
                 "of columns specified in the INSERT statement."),
    110: (15, 1, "There are fewer columns in the INSERT statement than values specified in the "
                 "VALUES clause. The number of values in the VALUES clause must match the number "
                 "of columns specified in the INSERT statement."),
    2715: (16, 6, "Column, parameter, or variable #%d: Cannot find data type %s."),
    4902: (16, 1, 'Cannot find the object "%s" because it does not exist or you do not have '
                  "permissions."),
    108: (16, 1, "The ORDER BY position number %d is out of range of the number of items in the "
                 "select list."),
    263: (16, 1, "Must specify table to select from."),
    119: (15, 1, "Must pass parameter number 2 and subsequent parameters as '@name = value'. "
                 "After the form '@name = value' has been used, all subsequent parameters must "
                 "be passed in the form '@name = value'."),
    8145: (16, 2, "%s is not a parameter for procedure %s."),
    911: (16, 1, "Database '%s' does not exist. Make sure that the name is entered correctly."),
    8134: (16, 1, "Divide by zero error encountered."),
    201: (16, 4, "Procedure or function '%s' expects parameter '%s', which was not supplied."),
    18456: (14, 1, "Login failed for user '%s'."),
    # Informational messages (class 0) of a login.
    5701: (0, 2, "Changed database context to '%s'."),
    5703: (0, 1, "Changed language setting to %s."),
    # sp_releaseapplock on a lock the session does not hold.
    1223: (16, 1, "Cannot release the application lock (Database Principal: '%s', Resource: "
                  "'%s') because it is not currently held."),
}
