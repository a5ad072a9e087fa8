"""GPS records, connections, the registry and the detector from Python.

Reading from a receiver needs an event loop, and a process holds one toolkit application:
that part runs in a child interpreter, which reads a replayed drive from a pseudo-terminal.
"""

import json
import os
import subprocess
import sys
import textwrap

import pytest
from PyQt5.QtCore import QBuffer, QDate, QDateTime, QTime

from skerry.core import (SkrGPSConnection, SkrGPSConnectionRegistry, SkrGPSDetector, SkrGPSInformation, SkrGpsdConnection,
                         SkrNMEAConnection, SkrSatelliteInfo)


def satellite(id, signal):
    s = SkrSatelliteInfo()
    s.id = id
    s.signal = signal
    return s


def test_satellite_records():
    s = SkrSatelliteInfo()
    assert (s.id, s.inUse, s.elevation, s.azimuth, s.signal) == (0, False, 0, 0, 0)
    s.id, s.inUse, s.elevation, s.azimuth, s.signal = 12, True, 45, 270, 38
    copy = SkrSatelliteInfo(s)
    s.id = 13
    assert (copy.id, copy.inUse, copy.elevation, copy.azimuth, copy.signal) == (12, True, 45, 270, 38)


def test_information_record_lists_and_values():
    info = SkrGPSInformation()
    assert info.satellitesInView == [] and info.satPrn == []
    assert not info.hasFix()

    # a list read is a copy; assigning the attribute changes the record
    info.satellitesInView.append(satellite(1, 10))
    assert info.satellitesInView == []
    info.satellitesInView = [satellite(1, 10), satellite(2, 20), satellite(3, 30)]
    assert [(s.id, s.signal) for s in info.satellitesInView] == [(1, 10), (2, 20), (3, 30)]
    for bad in (None, [satellite(4, 40), None], "abc"):
        with pytest.raises(TypeError):
            info.satellitesInView = bad
        assert len(info.satellitesInView) == 3
    info.satPrn = [4, 9]
    assert info.satPrn == [4, 9]

    info.satInfoComplete = 2
    assert info.satInfoComplete is True
    info.satInfoComplete = 0
    assert info.satInfoComplete is False
    with pytest.raises(TypeError):
        info.latitude = "north"
    with pytest.raises((TypeError, AttributeError)):
        del info.latitude

    # the date and time read as the record's own: changed in place, the record changes
    info.utcDateTime = QDateTime(QDate(2024, 3, 14), QTime(12, 0, 5))
    info.utcDateTime.setDate(QDate(2025, 1, 2))
    assert info.utcDateTime.date() == QDate(2025, 1, 2)

    # fix codes
    info.status = "A"
    info.fixType = 3
    info.quality = 1
    info.latitude, info.longitude = 0.0, 0.0
    assert info.hasFix() and info.status == "A"
    copy = SkrGPSInformation(info)
    info.latitude = 91.0
    assert not info.hasFix() and copy.hasFix()


def test_connections_without_a_receiver():
    with pytest.raises(TypeError):
        SkrGPSConnection(None)
    connection = SkrNMEAConnection(None)
    assert connection.status() == SkrGPSConnection.NotConnected
    assert isinstance(connection.status(), SkrGPSConnection.Status)
    assert connection.connect() is False
    with pytest.raises(TypeError):
        connection.connect(1)
    connection.setSource(None)
    assert connection.close() is False

    # a gpsd connection is made for its host, port and device (ports above 32767 too)
    gpsd = SkrGpsdConnection("::1", 40000, "")
    assert isinstance(gpsd, SkrNMEAConnection)


def test_python_connection_on_the_base_class(capfd):
    class Lines(SkrGPSConnection):
        def __init__(self, device):
            super().__init__(device)
            self.device = device
            self.read = []

        def parseData(self):
            self.read.append(bytes(self.device.readAll()))

    device = QBuffer()
    device.setData(b"$GPGGA,1\r\n")
    connection = Lines(device)
    assert connection.connect() and connection.status() == SkrGPSConnection.Connected
    device.readyRead.emit()  # the library calls the Python parseData
    assert connection.read == [b"$GPGGA,1\r\n"]
    connection.parseData()
    assert connection.read[-1] == b""
    with pytest.raises(TypeError, match="abstract"):
        SkrGPSConnection.parseData(connection)

    # without parseData of its own the library's call is reported, and nothing more happens
    class Bare(SkrGPSConnection):
        pass

    other = QBuffer()
    other.setData(b"x")
    bare = Bare(other)
    assert bare.connect()
    other.readyRead.emit()
    assert "parseData" in capfd.readouterr().err


def test_sentences_reach_the_library():
    class Receiver(SkrNMEAConnection):
        def feed(self, sentence):
            self.processRMCSentence(sentence, len(sentence))

    receiver = Receiver(None)
    states = []
    receiver.stateChanged.connect(lambda info: states.append(info.latitude))
    receiver.feed(b"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A")
    info = receiver.currentGPSInformation()
    assert abs(info.latitude - 48.1173) < 1e-9 and info.status == "A"
    assert abs(info.speed - 22.4 * 1.852) < 1e-9
    assert info.utcDateTime == QDateTime(QDate(1994, 3, 23), QTime(12, 35, 19))
    assert len(states) == 1
    # the record handed out is a copy
    info.latitude = 0.0
    assert abs(receiver.currentGPSInformation().latitude - 48.1173) < 1e-9
    # a bad checksum changes nothing; a length beyond the sentence is refused
    receiver.feed(b"$GPRMC,123519,A,1807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A")
    assert abs(receiver.currentGPSInformation().latitude - 48.1173) < 1e-9
    with pytest.raises(ValueError):
        receiver.processGGASentence(b"$GP", 50)


def test_registry():
    registry = SkrGPSConnectionRegistry.instance()
    assert SkrGPSConnectionRegistry.instance() is registry
    own = SkrGPSConnectionRegistry()
    assert own is not registry

    a = SkrNMEAConnection(None)
    b = SkrGpsdConnection("localhost", 1, "")
    own.registerConnection(a)
    own.registerConnection(b)
    own.registerConnection(None)
    listed = own.connectionList()
    assert listed == [a, b]
    # the most derived type comes back
    assert type(listed[1]) is SkrGpsdConnection
    own.unregisterConnection(a)
    own.unregisterConnection(None)
    assert own.connectionList() == [b]
    own.unregisterConnection(b)
    assert registry.connectionList() == []


def test_available_ports():
    ports = SkrGPSDetector.availablePorts()
    assert ports and ports[0][0] == "localhost:2947:"
    assert all(isinstance(p, tuple) and len(p) == 2 and all(isinstance(v, str) for v in p) for p in ports)


def test_detector_reads_a_serial_receiver(testdata):
    """The detector finds a receiver on a pseudo-terminal; Python reads its fix and satellites."""
    code = textwrap.dedent("""\
        import json, os, sys, time, tty
        from PyQt5.QtCore import QCoreApplication, QTimer
        from skerry.core import SkrGPSDetector, SkrGPSConnection, SkrNMEAConnection, SkrGPSConnectionRegistry
        app = QCoreApplication(["test"])
        with open(sys.argv[1], "rb") as f:
            lines = [l.strip() for l in f if l.strip()]
        master, slave = os.openpty()
        tty.setraw(slave)
        os.set_blocking(master, False)
        position = [0]
        def write():
            os.write(master, lines[position[0] % len(lines)] + b"\\r\\n")
            position[0] += 1
        timer = QTimer()
        timer.timeout.connect(write)
        timer.start(3)

        found = []
        detector = SkrGPSDetector(os.ttyname(slave))
        detector.detected[SkrGPSConnection].connect(found.append)
        detector.detectionFailed.connect(lambda: found.append(None))
        detector.advance()
        start = time.time()
        while not found and time.time() - start < 20:
            app.processEvents()
            time.sleep(0.005)
        connection = found[0]
        sentences = []
        connection.nmeaSentenceReceived.connect(sentences.append)
        start = time.time()
        while time.time() - start < 20:
            app.processEvents()
            info = connection.currentGPSInformation()
            if info.hasFix() and info.satInfoComplete and len(sentences) > 20:
                break
            time.sleep(0.005)
        info = connection.currentGPSInformation()
        SkrGPSConnectionRegistry.instance().registerConnection(connection)
        registered = SkrGPSConnectionRegistry.instance().connectionList() == [connection]
        print(json.dumps({
            "type": type(connection).__name__,
            "status": int(connection.status()),
            "lat": info.latitude, "lon": info.longitude,
            "satellites": [[s.id, s.elevation, s.azimuth, s.signal, s.inUse] for s in info.satellitesInView],
            "used": info.satPrn, "fixType": info.fixType, "date": info.utcDateTime.date().toString("yyyy-MM-dd"),
            "sentence": sentences[0][:6], "registered": registered,
        }))
    """)
    result = subprocess.run([sys.executable, "-c", code, os.path.join(testdata, "gps_drive.nmea")],
                            env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)), capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    out = json.loads(result.stdout.strip().splitlines()[-1])
    assert out["type"] == "SkrNMEAConnection"
    assert out["status"] == int(SkrGPSConnection.GPSDataReceived)
    assert 48.37 < out["lat"] < 48.39 and -4.50 < out["lon"] < -4.49
    assert out["fixType"] == 3 and out["date"] == "2024-03-14"
    assert [s[0] for s in out["satellites"]] == [4, 5, 9, 12, 24, 25, 29, 31]
    assert out["satellites"][0] == [4, 40, 80, 42, True]
    assert out["satellites"][7][3] == 0
    assert out["used"] == [4, 5, 9, 12, 24, 25, 29, 31]
    assert out["sentence"] in ("$GPGGA", "$GPGSA", "$GPGSV", "$GPRMC", "$GPVTG")
    assert out["registered"]
