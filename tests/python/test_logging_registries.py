"""The logger, the message log and the provider registry from Python."""

import os
import subprocess
import sys
import textwrap

import pytest
from PyQt5.QtCore import QDir

from skerry.core import (SkrLogger, SkrMessageLog, SkrMessageOutput, SkrMessageOutputConsole, SkrProviderMetadata,
                         SkrProviderRegistry, SkrVectorDataProvider)


def test_logger_reports_through_the_library():
    script = textwrap.dedent("""
        import sys
        from skerry.core import SkrLogger
        SkrLogger.debug("plain")
        SkrLogger.debug("hidden", 3)
        SkrLogger.debug("count", 3, 2)
        SkrLogger.debug("placed", 1, b"here.py", b"where", 7)
        SkrLogger().warning("warned")
        SkrLogger.critical("critical")
        sys.stderr.flush()
        SkrLogger.fatal("the end")
        print("not reached")
    """)
    env = dict(os.environ, SKERRY_DEBUG="2", QT_QPA_PLATFORM="offscreen")
    env.pop("SKERRY_LOG_FILE", None)
    env.pop("SKERRY_DEBUG_FILE", None)
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env, timeout=60)
    lines = result.stderr.splitlines()
    assert "plain" in lines
    assert not any("hidden" in line for line in lines)  # level 3 is above SKERRY_DEBUG
    assert "count: 3" in lines  # the second overload: a value, then the level
    assert "here.py:7 : where: placed" in lines
    assert any("warned" in line for line in lines) and any("critical" in line for line in lines)
    assert any("the end" in line for line in lines)
    assert result.returncode != 0 and "not reached" not in result.stdout


def test_logger_signatures():
    with pytest.raises(TypeError, match="debug"):
        SkrLogger.debug("message", 1, [])
    with pytest.raises(TypeError):
        SkrLogger.warning(msg="keyword")
    SkrLogger.debug("quiet")  # below the level: nothing, no error
    SkrLogger(SkrLogger())
    # the library's own settings are there but not for Python, whatever the arguments
    for name, args in (("debugLevel", ()), ("debugFile", ()), ("debugLevel", (1, "x"))):
        with pytest.raises(TypeError, match="%s.*private" % name):
            getattr(SkrLogger, name)(*args)


def test_message_log_from_python():
    log = SkrMessageLog.instance()
    assert log is SkrMessageLog.instance()
    received = []
    log.messageReceived.connect(lambda *args: received.append(args))
    try:
        SkrMessageLog.logMessage("only a message")
        SkrMessageLog.logMessage("tagged", "Plugins")
        SkrMessageLog.logMessage("serious", "Plugins", SkrMessageLog.CRITICAL)
    finally:
        log.messageReceived.disconnect()
    assert received == [("only a message", "", 0), ("tagged", "Plugins", 0), ("serious", "Plugins", 2)]
    with pytest.raises(TypeError):
        SkrMessageLog()


def test_message_outputs_from_python():
    assert (SkrMessageOutput.MessageText, SkrMessageOutput.MessageHtml) == (0, 1)
    assert SkrMessageOutputConsole.MessageHtml == 1
    output = SkrMessageOutput.createMessageOutput()
    assert isinstance(output, SkrMessageOutput)
    output.setTitle("title")

    class Loud(SkrMessageOutputConsole):
        shown = []

        def showMessage(self, blocking=True):
            Loud.shown.append(blocking)
            SkrMessageOutputConsole.showMessage(self, blocking)  # the library's, not this one

    loud = Loud()
    loud.setTitle("t")
    loud.setMessage("m", SkrMessageOutput.MessageText)
    loud.showMessage()
    assert Loud.shown == [True] and loud.message() == "m"


def test_provider_registry_lists(testdata):
    registry = SkrProviderRegistry.instance()
    assert registry is SkrProviderRegistry.instance("ignored once made")
    with pytest.raises(TypeError):
        SkrProviderRegistry()
    keys = registry.providerList()
    assert {"ogr", "gdal", "memory"} <= set(keys)
    for key in keys:
        metadata = registry.providerMetadata(key)
        assert metadata.key() == key and metadata.description()
        assert metadata.library() == registry.library(key) and os.path.exists(metadata.library())
    assert registry.providerMetadata("nothing") is None
    assert registry.library("nothing") == ""
    assert "ogr" in registry.pluginList() and "<" in registry.pluginList(True)
    assert "*.shp" in registry.fileVectorFilters()
    assert SkrProviderRegistry.fileVectorFilters(registry) == registry.fileVectorFilters()
    for text in (registry.databaseDrivers(), registry.directoryDrivers(), registry.protocolDrivers()):
        assert isinstance(text, str)
    directory = registry.libraryDirectory()
    assert isinstance(directory, QDir) and directory.exists()
    registry.setLibraryDirectory(directory)
    with pytest.raises(TypeError):
        registry.setLibraryDirectory(None)
    provider = registry.provider("ogr", os.path.join(testdata, "lux.shp"))
    assert type(provider) is SkrVectorDataProvider and provider.featureCount() == 12

    record = SkrProviderMetadata("k", "d", "l")
    assert (SkrProviderMetadata(record).key(), record.description(), record.library()) == ("k", "d", "l")
    with pytest.raises(TypeError):
        SkrProviderMetadata("k", "d")
