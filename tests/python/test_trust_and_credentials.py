"""What Python code names is the user's own: its PostgreSQL connections get libpq's own
credentials (the environment, the password file) as psql would. What a project names gets them
only once the project is trusted; the trust is one record that Python writes and the program
honours, and a read names the layers that wait for it instead of dropping them in silence."""

import os
import subprocess

import pytest
from PyQt5.QtCore import QFileInfo

from skerry.core import (SkrDataSourceURI, SkrMapLayerRegistry, SkrMessageLog, SkrProject, SkrProjectTrust,
                         SkrVectorLayer)


@pytest.fixture
def server(postgres):
    """The test server's connection, and a table of three points on it."""
    table = postgres.table()
    postgres.execute("CREATE TABLE %s (id serial PRIMARY KEY, name text, geom geometry(Point, 4326))" % table)
    postgres.execute("INSERT INTO %s (name, geom) VALUES ('a', 'SRID=4326;POINT(0 0)'), ('b', 'SRID=4326;POINT(1 2)'), "
                     "('c', 'SRID=4326;POINT(2 1)')" % table)
    uri = SkrDataSourceURI(postgres.info)
    return {"host": uri.host(), "port": uri.port(), "database": uri.database(), "user": uri.username(),
            "password": uri.password(), "table": table}


@pytest.fixture
def credentials(server, tmp_path):
    """Sets libpq's environment for the server as the test asks (never the user's own password file)."""
    names = ("PGHOST", "PGPORT", "PGUSER", "PGPASSWORD", "PGPASSFILE", "PGSERVICE")
    saved = {name: os.environ.get(name) for name in names}
    passfile = tmp_path / "pgpass"
    passfile.write_text("*:*:*:*:%s\n" % server["password"])
    passfile.chmod(0o600)

    servicefile = tmp_path / "pg_service.conf"
    servicefile.write_text("[skerrytest]\npassword=%s\n" % server["password"])
    names += ("PGSERVICEFILE",)
    saved["PGSERVICEFILE"] = os.environ.get("PGSERVICEFILE")

    def use(kind):
        for name in names:
            os.environ.pop(name, None)
        os.environ["PGPASSFILE"] = str(tmp_path / "none")
        os.environ["PGSERVICEFILE"] = str(tmp_path / "none.conf")
        if kind == "environment":
            os.environ.update(PGHOST=server["host"], PGPORT=server["port"], PGUSER=server["user"], PGPASSWORD=server["password"])
        elif kind == "password file":
            os.environ["PGPASSFILE"] = str(passfile)
        elif kind == "service":
            os.environ.update(PGSERVICE="skerrytest", PGSERVICEFILE=str(servicefile))

    yield use
    for name, value in saved.items():
        if value is None:
            os.environ.pop(name, None)
        else:
            os.environ[name] = value


@pytest.fixture
def project():
    prj = SkrProject.instance()
    yield prj
    SkrMapLayerRegistry.instance().removeAllMapLayers()
    prj.clear()


def postgis_source(server, host, with_user=True, with_port=True, with_password=False):
    text = "dbname='%s'" % server["database"]
    if host is not None:
        text += " host=%s" % host
    if with_port:
        text += " port=%s" % server["port"]
    if with_user:
        text += " user='%s'" % server["user"]
    if with_password:
        text += " password='%s'" % server["password"]
    return text + " key='id' table=\"public\".\"%s\" (geom) sql=" % server["table"]


@pytest.mark.parametrize("credential", ["environment", "password file"])
@pytest.mark.parametrize("host", ["127.0.0.1", "localhost"])
@pytest.mark.parametrize("provider", ["postgres", "ogr"])
def test_own_connections_get_libpq_credentials(server, credentials, credential, host, provider):
    # a server named by its host, no password in the source, no stored connection: libpq's
    # own credentials log in, as psql's would
    credentials(credential)
    if provider == "postgres":
        source = postgis_source(server, host)
    else:
        source = "PG:dbname=%s host=%s port=%s user=%s tables=%s" % (server["database"], host, server["port"], server["user"], server["table"])
    layer = SkrVectorLayer(source, "pts", provider, False)
    assert layer.isValid(), layer.lastError()
    assert layer.featureCount() == 3


def test_own_connection_naming_no_server(server, credentials):
    # libpq's environment names the server, the user and the password
    credentials("environment")
    layer = SkrVectorLayer("PG:dbname=%s tables=%s" % (server["database"], server["table"]), "pts", "ogr", False)
    assert layer.isValid(), layer.lastError()
    assert layer.featureCount() == 3


def test_a_connection_without_credentials_says_why(server, credentials):
    # nothing to log in with: the layer is not valid, and lastError() says why
    credentials("none")
    layer = SkrVectorLayer(postgis_source(server, server["host"]), "pts", "postgres", False)
    assert not layer.isValid()
    assert "password" in layer.lastError(), layer.lastError()


def write_project(project, path, source, provider="postgres"):
    project.clear()
    layer = SkrVectorLayer(source, "pts", provider, False)
    assert layer.isValid(), layer.lastError()
    SkrMapLayerRegistry.instance().addMapLayers([layer])
    layer_id = layer.id()
    assert project.write(QFileInfo(path)), project.error()
    SkrMapLayerRegistry.instance().removeAllMapLayers()
    project.clear()
    return layer_id


def test_project_layers_wait_for_trust_and_are_reported(server, credentials, project, tmp_path):
    # a project built and saved from Python whose layer names no server (libpq's environment
    # chooses it): read back, the layer waits for the project's trust; read() says so (its
    # error, the list of waiting layers, the message log) instead of dropping it in silence
    credentials("environment")
    path = str(tmp_path / "own.skr")
    layer_id = write_project(project, path, postgis_source(server, None, with_user=False, with_port=False))

    messages = []
    SkrMessageLog.instance().messageReceived.connect(lambda text, tag, level: messages.append(text))
    assert project.read(QFileInfo(path)), project.error()
    assert not project.isTrusted()
    assert SkrMapLayerRegistry.instance().mapLayer(layer_id) is None
    assert project.layersAwaitingTrust() == [layer_id]
    assert project.badLayerIds() == [layer_id]
    assert project.isLayerAwaitingTrust(layer_id)
    assert "pts" in project.error() and "trust" in project.error(), project.error()
    assert any("wait" in text and "pts" in text for text in messages), messages

    # trusted from Python: the same record the window and the snapshot mode keep
    assert project.setTrusted()
    assert project.isTrusted()
    assert SkrProjectTrust.isTrusted(path)
    assert project.read(), project.error()
    assert project.error() == ""
    assert project.layersAwaitingTrust() == []
    layer = SkrMapLayerRegistry.instance().mapLayer(layer_id)
    assert layer is not None and layer.isValid()
    assert layer.featureCount() == 3

    # other content at the same place is not what was trusted
    with open(path, "a") as f:
        f.write("\n")
    assert not project.isTrusted()
    assert project.read(), project.error()
    assert project.layersAwaitingTrust() == [layer_id]
    assert SkrProjectTrust.setTrusted(path, True)
    assert project.read() and project.layersAwaitingTrust() == []


def test_untrusted_project_gets_no_credentials_and_says_so(server, credentials, project, tmp_path):
    # the twin of the user's own connection: a project not trusted that names the same server
    # gets neither the password file nor $PGPASSWORD; the layer is left out, and the message
    # log says the password was held back, and why
    credentials("password file")
    path = str(tmp_path / "named.skr")
    layer_id = write_project(project, path, postgis_source(server, server["host"]))

    messages = []
    SkrMessageLog.instance().messageReceived.connect(lambda text, tag, level: messages.append(text))
    assert project.read(QFileInfo(path)), project.error()
    assert SkrMapLayerRegistry.instance().mapLayer(layer_id) is None
    assert project.badLayerIds() == [layer_id]
    assert any("held libpq's own credentials back" in text and path in text for text in messages), messages
    # held back for want of the trust: it waits like any layer that needs the trust, by every path
    assert project.layersAwaitingTrust() == [layer_id]
    assert project.isLayerAwaitingTrust(layer_id) and project.awaitsTrust()
    assert "pts" in project.error() and "trust" in project.error(), project.error()
    assert any("wait" in text and "pts" in text for text in messages), messages

    assert project.setTrusted()
    assert project.read(), project.error()
    layer = SkrMapLayerRegistry.instance().mapLayer(layer_id)
    assert layer is not None and layer.isValid()


@pytest.mark.parametrize("credential, named", [("environment", False), ("password file", True)],
                         ids=["server chosen by the environment", "server named, password in the password file"])
def test_the_snapshot_mode_honours_trust_given_in_python(server, credentials, project, tmp_path, credential, named):
    # one record: a project trusted from Python draws in the program's snapshot mode, which
    # leaves its layer out before (exit status 5: nothing else to draw) and names it as
    # waiting for the trust, also when only the password was held back
    credentials(credential)
    path = str(tmp_path / "shared.skr")
    write_project(project, path, postgis_source(server, server["host"] if named else None, with_user=named, with_port=named))
    program = os.path.join(os.environ["SKERRY_PREFIX_PATH"], "bin", "skerry")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")

    def snapshot():
        png = str(tmp_path / "out.png")
        run = subprocess.run([program, "--nologo", "--snapshot", png, "--width", "80", "--height", "60", "--project", path],
                             env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        return run.returncode, run.stderr.decode(errors="replace")

    status, err = snapshot()
    assert status == 5 and "(--trust trusts it)" in err, err
    assert SkrProjectTrust.setTrusted(path, True)
    status, err = snapshot()
    assert status == 1, err


def source_with_password(server, provider):
    """The test table's source for \a provider ("postgres" or "ogr"), holding the connection's password."""
    if provider == "postgres":
        return postgis_source(server, server["host"], with_password=True)
    return "PG:dbname=%s host=%s port=%s user=%s password=%s tables=%s" % (
        server["database"], server["host"], server["port"], server["user"], server["password"], server["table"])


@pytest.mark.parametrize("provider, credential", [("postgres", "environment"), ("postgres", "password file"), ("postgres", "service"),
                                                  ("ogr", "password file")])
def test_a_password_left_out_of_a_project_is_libpqs_to_find_once_trusted(server, credentials, project, tmp_path, provider, credential):
    # a layer opened from a source that holds its password is saved without it; read back
    # from the project once trusted, it logs in with libpq's own credentials (as psql would),
    # whatever they are: the environment, the password file, a service
    credentials(credential)
    path = str(tmp_path / "kept.skr")
    layer_id = write_project(project, path, source_with_password(server, provider), provider)
    text = open(path).read()
    assert 'passwordRemoved="1"' in text and server["password"] not in text, text

    # not trusted: libpq's credentials are held back, the layer is left out
    assert project.read(QFileInfo(path)), project.error()
    assert SkrMapLayerRegistry.instance().mapLayer(layer_id) is None
    assert project.badLayerIds() == [layer_id] and "pts" in project.error(), project.error()

    assert project.setTrusted()
    assert project.read(), project.error()
    assert project.error() == "" and project.badLayerIds() == [], project.error()
    layer = SkrMapLayerRegistry.instance().mapLayer(layer_id)
    assert layer is not None and layer.isValid() and layer.featureCount() == 3

    # the program's snapshot mode, given the trust on its command line, finds it as well
    program = os.path.join(os.environ["SKERRY_PREFIX_PATH"], "bin", "skerry")
    png = str(tmp_path / "out.png")
    assert SkrProjectTrust.setTrusted(path, False)
    run = subprocess.run([program, "--nologo", "--snapshot", png, "--width", "80", "--height", "60", "--trust", "--project", path],
                         env=dict(os.environ, QT_QPA_PLATFORM="offscreen"), stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    assert run.returncode == 1, run.stderr.decode(errors="replace")


@pytest.mark.parametrize("provider", ["postgres", "ogr"])
def test_a_trusted_layer_without_a_password_says_which_credentials_were_tried(server, credentials, project, tmp_path, provider):
    # nothing of libpq's gives the password: the layer does not load, and the project's
    # error() says why, naming what libpq had to offer
    credentials("password file")
    path = str(tmp_path / "bare.skr")
    layer_id = write_project(project, path, source_with_password(server, provider), provider)
    assert SkrProjectTrust.setTrusted(path, True)
    credentials("none")
    assert project.read(QFileInfo(path)), project.error()
    assert project.badLayerIds() == [layer_id] and project.layersAwaitingTrust() == []
    error = project.error()
    assert "pts" in error and "password" in error, error
    assert "$PGPASSWORD (not set)" in error and str(tmp_path / "none") in error and "not there" in error, error
