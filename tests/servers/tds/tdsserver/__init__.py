"""A test server speaking SQL Server's TDS 7.4 protocol (not SQL Server)."""
