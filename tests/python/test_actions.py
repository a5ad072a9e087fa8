"""Attribute actions, external processes and context help from Python."""

import gc
import json
import os
import subprocess
import sys
import textwrap
import time

import pytest
from PyQt5.QtXml import QDomDocument

from skerry.core import SkrAction, SkrAttributeAction, SkrContextHelp, SkrMessageLog, SkrRunProcess, SkrVectorLayer


@pytest.fixture
def layer():
    return SkrVectorLayer("None?field=name:string&field=count:integer", "places", "memory")


def test_list_defaults_items_and_copies(layer):
    actions = SkrAttributeAction(layer)
    actions.addAction(SkrAction.GenericPython, "say", "print([% \"name\" %])")
    actions.addAction(SkrAction.Unix, "list", "ls -l", True)
    assert actions.size() == 2

    first = actions[0]
    assert (first.name(), first.action(), first.capture()) == ("say", "print([% \"name\" %])", False)
    assert isinstance(first.type(), SkrAction.ActionType) and first.type() == SkrAction.GenericPython == 1
    assert isinstance(actions.at(1).type(), SkrAction.ActionType) and actions.at(1).capture()
    assert actions.at(1).runable() and not SkrAction(SkrAction.Windows, "w", "notepad", False).runable()
    # the list supports Python's sequence iteration, ending at the last action
    assert [a.name() for a in actions] == ["say", "list"]
    for bad in (2, -1):
        with pytest.raises(IndexError):
            actions[bad]
        with pytest.raises(IndexError):
            actions.at(bad)
    with pytest.raises(TypeError):
        actions["say"]

    # an action taken from the list stays usable when it goes or the list changes
    del first
    gc.collect()
    assert actions.at(0).name() == "say"
    kept = actions.at(0)
    actions.clearActions()
    assert actions.size() == 0 and kept.name() == "say"

    # copies of the list are separate; no layer is accepted
    actions.addAction(SkrAction.Generic, "echo", "echo [% \"name\" %]")
    copy = SkrAttributeAction(actions)
    copy.clearActions()
    assert actions.size() == 1
    assert SkrAttributeAction(None).size() == 0
    with pytest.raises(TypeError):
        SkrAttributeAction(actions, 1)


def test_expand_and_xml_round_trip(layer, tmp_path):
    actions = SkrAttributeAction(layer)
    text = "[% \"name\" %] counts [% $currentfield %] and [% nosuchfield %]"
    assert actions.expandAction(text, {0: "Bergen", 1: 7}, 1) == \
        "'\\x42\\x65\\x72\\x67\\x65\\x6e' counts 7 and [% nosuchfield %]"

    # what expandAction() gives is Python in which every value is a literal, wherever it stands
    payload = "1); open(\"pwned\", \"w\"); (1"
    for code in ("print([% \"name\" %])", "print(f\"\\{[% \"name\" %]}\")", "print('[% \"name\" %]')"):
        expanded = actions.expandAction(code, {0: payload}, 0)
        result = subprocess.run([sys.executable, "-c", expanded], cwd=str(tmp_path), capture_output=True, text=True)
        assert result.returncode == 0, result.stderr
        assert result.stdout.strip().endswith(payload)
        assert not (tmp_path / "pwned").exists()

    actions.addAction(SkrAction.Generic, "open", "xdg-open '[% \"name\" %]'", True)
    actions.addAction(SkrAction.GenericPython, "py", "print(1)")
    doc = QDomDocument()
    node = doc.createElement("maplayer")
    doc.appendChild(node)
    assert actions.writeXML(node, doc)
    assert not node.firstChildElement("attributeactions").isNull()

    read = SkrAttributeAction(None)
    assert read.readXML(node)
    assert [(a.type(), a.name(), a.action(), a.capture()) for a in read] == [
        (SkrAction.Generic, "open", "xdg-open '[% \"name\" %]'", True),
        (SkrAction.GenericPython, "py", "print(1)", False)]


def wait_for(predicate, seconds=10):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.02)
    return predicate()


def test_do_action_hands_values_to_the_program_as_they_are(layer, tmp_path):
    # the value would run commands if it reached a shell; here it is one argument of touch
    value = "a b; touch pwned $(touch pwned2) `touch pwned3` 'q\""
    actions = SkrAttributeAction(layer)
    actions.addAction(SkrAction.Generic, "touch", f"touch '{tmp_path}/[% \"name\" %]'")
    actions.doAction(0, {0: value, 1: 1})
    assert wait_for(lambda: (tmp_path / value).exists())
    time.sleep(0.2)
    assert sorted(os.listdir(tmp_path)) == [value]
    assert not os.path.exists("pwned") and not os.path.exists("pwned2")


def test_run_process_and_context_help(tmp_path):
    with pytest.raises(TypeError):
        SkrRunProcess()
    with pytest.raises(TypeError):
        SkrContextHelp()
    assert SkrRunProcess.create("no-such-program-anywhere", False) is None
    assert SkrRunProcess.create("'open quote", False) is None

    messages = []

    def receive(message, tag, level):
        messages.append(message)
    SkrMessageLog.instance().messageReceived.connect(receive)
    try:
        assert SkrContextHelp.run("SkrNoSuchDialog") is None
    finally:
        SkrMessageLog.instance().messageReceived.disconnect(receive)
    assert any("SkrNoSuchDialog" in m for m in messages)


def test_started_process_goes_by_itself(tmp_path):
    # a process object needs an event loop, and a process holds one application: a child interpreter
    target = tmp_path / "started"
    code = textwrap.dedent("""\
        import json, sys, time
        from PyQt5.QtCore import QCoreApplication, QEvent
        from skerry.core import SkrRunProcess
        app = QCoreApplication(["test"])
        process = SkrRunProcess.create(sys.argv[1], False)
        started = isinstance(process, SkrRunProcess)
        for _ in range(100):
            app.processEvents()
            app.sendPostedEvents(None, QEvent.DeferredDelete)
            time.sleep(0.02)
        try:
            process.stdoutAvailable()
            refused = False
        except RuntimeError:
            refused = True
        print(json.dumps([started, refused]))
    """)
    result = subprocess.run([sys.executable, "-c", code, f"touch '{target}'"], capture_output=True, text=True, timeout=120,
                            env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert result.returncode == 0, result.stderr
    assert json.loads(result.stdout.strip().splitlines()[-1]) == [True, True]
    assert wait_for(target.exists)
