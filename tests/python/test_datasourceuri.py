"""SkrDataSourceURI: parts in, text out, and back, with quotes in every place."""

import pytest

from skerry.core import SkrDataSourceURI as URI


@pytest.fixture
def uri():
    u = URI()
    u.setConnection("db.example.org", "5432", "gis data", "o'neil", "pa ss'\\word", URI.SSLrequire)
    u.setDataSource("my schema", 'ta"ble', "geom", "name = 'x y'", "gid")
    return u


def test_round_trip_with_quotes(uri):
    back = URI(uri.uri())
    parts = (back.host(), back.port(), back.database(), back.username(), back.password(), back.sslMode(),
             back.schema(), back.table(), back.geometryColumn(), back.sql(), back.keyColumn())
    assert parts == ("db.example.org", "5432", "gis data", "o'neil", "pa ss'\\word", URI.SSLrequire,
                     "my schema", 'ta"ble', "geom", "name = 'x y'", "gid")
    assert back.uri() == uri.uri()
    assert uri.quotedTablename() == '"my schema"."ta""ble"'
    assert uri.connectionInfo() in uri.uri() and "table=" not in uri.connectionInfo()


def test_passwords_are_removed_and_never_shown(uri):
    stripped = URI.removePassword(uri.uri())
    assert "password" not in stripped and "word" not in stripped and "o\\'neil" in stripped


def test_service_connection_and_defaults():
    u = URI()
    u.setConnection("svc", "db", "user", "secret")
    assert (u.service(), u.database(), u.host(), u.sslMode()) == ("svc", "db", "", URI.SSLprefer)
    u.setDataSource("", "t", "g")
    assert (u.sql(), u.keyColumn(), u.quotedTablename()) == ("", "", '"t"')
    u.setSql("a > 1")
    u.setKeyColumn("id")
    u.setUseEstimatedMetadata(True)
    back = URI(u.uri())
    assert (back.sql(), back.keyColumn(), back.useEstimatedMetadata()) == ("a > 1", "id", True)


def test_copies_are_independent(uri):
    copy = URI(uri)
    copy.setDatabase("other")
    assert uri.database() == "gis data" and copy.database() == "other"


@pytest.mark.parametrize("args", [
    ("h", "p", "d", "u", "pw", "sixth"),
    ("only", "three", "strings"),
    ("h", 5432, "d", "u"),
])
def test_set_connection_overloads(args):
    with pytest.raises(TypeError):
        URI().setConnection(*args)


def test_four_strings_and_a_mode_take_the_service_form():
    u = URI()
    u.setConnection("svc", "db", "user", "pw", URI.SSLdisable)
    assert (u.service(), u.sslMode()) == ("svc", URI.SSLdisable)
