"""Python inside the Skerry application: the plugin interface, Python plugins, errors.

The application's Python support library (skerrypython) drives this module: it tells it the
plugin folders, hands it the plugin interface, and finds, imports, starts and stops plugins
through the functions below. Package names reach these functions as arguments, never as
code, and must be plain identifiers.

A Python plugin is a package folder in one of the plugin folders: its "__init__.py" defines
classFactory(iface), which returns the plugin object; the object's initGui() builds the
plugin's menus, toolbars and docks through the interface, and its unload() removes them. A
"metadata.txt" beside "__init__.py" holds the plugin's description in a "[general]" section
(name, description, version, category, icon, skerryMinimumVersion), so that the application
can list the plugin without running its code. Without that file, the package's module is
imported and its functions of the same names are called.
"""

import configparser
import importlib.util
import os
import re
import sys
import traceback
import types

#: The plugin interface (a SkerryInterface), set by the application.
iface = None

#: Running plugin objects by package name.
plugins = {}

#: Packages whose plugins run, in the order they were started.
active_plugins = []

#: Packages found by updateAvailablePlugins(), in restore and listing order.
available_plugins = []

#: The plugin folders, the installation's read-only folder first.
plugin_paths = []

_system_plugin_path = None

# Package name -> the folder holding the package. A name found in the installation's
# folder is taken from there, whatever the user's folder holds.
_plugin_folders = {}

_PACKAGE_NAME = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*\Z")

# Names a plugin package may not take: importing it under that name would replace a module
# the application, the toolkit or the standard library relies on.
_RESERVED_NAMES = {"skerry", "PyQt5", "sip", "_skerryapp", "__main__"}

_METADATA_FILE = "metadata.txt"
METADATA_ERROR = "__error__"


def _check_package_name(package):
    if not isinstance(package, str) or not _PACKAGE_NAME.match(package):
        raise ValueError("not a plugin package name: %r" % (package,))
    return package


def _is_reserved(package):
    return (package in _RESERVED_NAMES
            or package in sys.builtin_module_names
            or package in getattr(sys, "stdlib_module_names", ()))


# ---------------------------------------------------------------------------------------------
# errors

def showException(exc_type, exc_value, exc_traceback, message=None):
    """Writes an error with its traceback to the application's message log and to stderr."""
    text = "".join(traceback.format_exception(exc_type, exc_value, exc_traceback))
    if message:
        text = message + "\n" + text
    try:
        sys.stderr.write(text)
    except Exception:
        pass
    try:
        from skerry.core import SkrMessageLog
        SkrMessageLog.logMessage(text, "Python error", 1)
    except Exception:
        pass


def _excepthook(exc_type, exc_value, exc_traceback):
    # An exception that escapes a slot or a callback called by the toolkit is reported here;
    # without this hook the toolkit's bindings would end the process.
    showException(exc_type, exc_value, exc_traceback, "An error occurred in Python code:")


def installErrorHook():
    sys.excepthook = _excepthook


# ---------------------------------------------------------------------------------------------
# the main namespace

def setupMainNamespace():
    """Gives the interpreter's main namespace what code run by the application expects there:
    wrapinstance, QtGui (with the widget classes as well), iface and the plugins dictionary."""
    import __main__
    from PyQt5 import QtGui as _gui, QtWidgets as _widgets, sip as _sip
    qtgui = types.ModuleType("QtGui", "The toolkit's GUI and widget classes")
    for source in (_gui, _widgets):
        for name, value in vars(source).items():
            if not name.startswith("__"):
                setattr(qtgui, name, value)
    __main__.wrapinstance = _sip.wrapinstance
    __main__.QtGui = qtgui
    __main__.plugins = plugins
    __main__.iface = iface


# ---------------------------------------------------------------------------------------------
# finding plugins

def setPluginPaths(system_path, user_path):
    """Sets the installation's and the user's plugin folders."""
    global _system_plugin_path
    _system_plugin_path = os.path.abspath(system_path) if system_path else None
    plugin_paths[:] = [os.path.abspath(p) for p in (system_path, user_path) if p]


def _packages_in(folder):
    try:
        names = os.listdir(folder)
    except OSError:
        return []
    found = []
    for name in names:
        if not _PACKAGE_NAME.match(name) or _is_reserved(name):
            continue
        if os.path.isfile(os.path.join(folder, name, "__init__.py")):
            found.append(name)
    return found


def updateAvailablePlugins():
    """Scans the plugin folders; returns the package names sorted without regard to case."""
    folders = {}
    for folder in plugin_paths:
        for name in _packages_in(folder):
            folders.setdefault(name, folder)
    # a running plugin keeps the folder it came from
    for name in active_plugins:
        if name in _plugin_folders:
            folders[name] = _plugin_folders[name]
    _plugin_folders.clear()
    _plugin_folders.update(folders)
    available_plugins[:] = sorted(folders, key=lambda n: (n.lower(), n))
    return list(available_plugins)


def pluginDirectory(package):
    """The folder of the plugin package (its "__init__.py" lives there)."""
    _check_package_name(package)
    folder = _plugin_folders.get(package)
    if folder is None:
        module = sys.modules.get(package)
        if module is not None and getattr(module, "__file__", None):
            return os.path.dirname(module.__file__)
        raise KeyError("no plugin package %s" % package)
    return os.path.join(folder, package)


def isSystemPlugin(package):
    """Whether the package comes from the installation's read-only plugin folder."""
    _check_package_name(package)
    folder = _plugin_folders.get(package)
    return folder is not None and _system_plugin_path is not None and folder == _system_plugin_path


def pluginMetadata(package, key):
    """A metadata value of the package as text, or "__error__" when it cannot be read."""
    _check_package_name(package)
    try:
        directory = pluginDirectory(package)
    except KeyError:
        return METADATA_ERROR
    path = os.path.join(directory, _METADATA_FILE)
    if os.path.isfile(path):
        parser = configparser.ConfigParser(interpolation=None, strict=False)
        try:
            with open(path, encoding="utf-8") as f:
                parser.read_file(f)
            value = parser.get("general", key)
        except (configparser.Error, OSError, UnicodeDecodeError):
            return METADATA_ERROR
        return value.strip()
    # no metadata file: ask the package itself
    try:
        loadPlugin(package)
        value = getattr(sys.modules[package], key)()
    except Exception:
        return METADATA_ERROR
    return str(value)


# ---------------------------------------------------------------------------------------------
# loading and unloading

def _forget_modules(package):
    for name in list(sys.modules):
        if name == package or name.startswith(package + "."):
            del sys.modules[name]
    # the folders' listings the import system keeps are read again too (a module added since)
    importlib.invalidate_caches()


def loadPlugin(package):
    """Imports the plugin package from its plugin folder. Raises the package's own error."""
    _check_package_name(package)
    directory = pluginDirectory(package)
    module = sys.modules.get(package)
    if module is not None:
        if os.path.dirname(os.path.abspath(getattr(module, "__file__", "") or "")) == directory:
            return True
        # never replace a module that something else imported under that name
        raise ImportError("another module named %s is already loaded" % package)
    if _is_reserved(package):
        raise ImportError("%s is a name of the standard library or the application" % package)
    init = os.path.join(directory, "__init__.py")
    spec = importlib.util.spec_from_file_location(package, init, submodule_search_locations=[directory])
    if spec is None or spec.loader is None:
        raise ImportError("cannot import the plugin package %s" % package)
    module = importlib.util.module_from_spec(spec)
    sys.modules[package] = module
    try:
        spec.loader.exec_module(module)
    except BaseException:
        _forget_modules(package)
        raise
    return True


def isPluginLoaded(package):
    _check_package_name(package)
    return package in active_plugins


def startPlugin(package):
    """Creates the plugin object and lets it build its user interface. An error is raised
    again after what the plugin built is taken down: the plugin does not count as running."""
    _check_package_name(package)
    if package in active_plugins:
        return True
    module = sys.modules.get(package)
    if module is None:
        loadPlugin(package)
        module = sys.modules[package]
    plugin = None
    try:
        factory = getattr(module, "classFactory", None)
        if not callable(factory):
            raise AttributeError("the plugin package %s has no classFactory(iface)" % package)
        plugin = factory(iface)
        plugin.initGui()
    except BaseException:
        # take down what the plugin built before it failed
        unload = getattr(plugin, "unload", None)
        if callable(unload):
            try:
                unload()
            except Exception:
                pass
        # and forget its modules: the next start reads its files again, put right or not
        _forget_modules(package)
        raise
    plugins[package] = plugin
    active_plugins.append(package)
    return True


def canUnloadPlugin(package):
    """Whether the running plugin can be stopped (it has an unload() method)."""
    _check_package_name(package)
    plugin = plugins.get(package)
    return plugin is not None and callable(getattr(plugin, "unload", None))


def unloadPlugin(package):
    """Lets the plugin take down its user interface and forgets it and its modules."""
    _check_package_name(package)
    if package not in active_plugins:
        return False
    plugin = plugins.pop(package, None)
    active_plugins.remove(package)
    try:
        if plugin is not None:
            plugin.unload()
    finally:
        # a later load runs the package's code anew
        _forget_modules(package)
    return True


def unloadAllPlugins():
    for package in list(active_plugins):
        try:
            unloadPlugin(package)
        except Exception:
            showException(*sys.exc_info(), message="Error while unloading the plugin %s" % package)


# ---------------------------------------------------------------------------------------------
# the plugin interface

def _native():
    import _skerryapp
    return _skerryapp


def _wrap(address, cls):
    if not address:
        return None
    from PyQt5 import sip
    return sip.wrapinstance(address, cls)


def _address(obj, cls, what):
    if obj is None:
        return 0
    if not isinstance(obj, cls):
        raise TypeError("%s must be a %s, not %s" % (what, cls.__name__, type(obj).__name__))
    from PyQt5 import sip
    return sip.unwrapinstance(obj)


def _layer_class():
    from skerry.core import SkrMapLayer
    return SkrMapLayer


def _legend_add_group(legend, name, expand=True, parent=None):
    """addGroup(name, expand=True, parent=None) -> int: adds a group to the layer tree and returns
    its row under its parent. parent is the row of a top-level group (a layer's row or one
    that does not exist: the group goes to the top level), or a QTreeWidgetItem of the tree
    (None: top level, after the current node)."""
    from PyQt5.QtWidgets import QTreeWidgetItem
    if not isinstance(name, str):
        raise TypeError("the group name must be a str, not %s" % type(name).__name__)
    if not isinstance(expand, int):
        raise TypeError("expand must be a bool, not %s" % type(expand).__name__)
    if isinstance(parent, int) and not isinstance(parent, bool):
        if not -2 ** 31 <= parent < 2 ** 31:
            parent = -1  # no row: the top level, as for any row that is no group
        return _native().legendAddGroup(name, bool(expand), parent, True)
    return _native().legendAddGroup(name, bool(expand), _address(parent, QTreeWidgetItem, "the parent"), False)


def _make_interface_class():
    from PyQt5.QtCore import QObject, pyqtSignal
    from PyQt5.QtWidgets import QAction, QDockWidget, QGraphicsView, QMenu, QToolBar, QWidget

    menus = ["fileMenu", "editMenu", "viewMenu", "layerMenu", "settingsMenu", "pluginMenu", "rasterMenu",
             "databaseMenu", "vectorMenu", "webMenu", "rightAnchorMenu", "windowMenu", "helpMenu"]
    toolbars = ["fileToolBar", "layerToolBar", "mapNavToolBar", "digitizeToolBar", "advancedDigitizeToolBar",
                "attributesToolBar", "pluginToolBar", "helpToolBar", "rasterToolBar", "vectorToolBar",
                "databaseToolBar", "webToolBar"]
    actions = [
        "actionNewProject", "actionOpenProject", "actionSaveProject", "actionSaveProjectAs", "actionSaveMapAsImage",
        "actionProjectProperties", "actionNewPrintComposer", "actionExit", "actionCutFeatures", "actionCopyFeatures",
        "actionPasteFeatures", "actionAddFeature", "actionCapturePoint", "actionCaptureLine", "actionCapturePolygon",
        "actionDeleteSelected", "actionMoveFeature", "actionSplitFeatures", "actionAddRing", "actionAddPart",
        "actionAddIsland", "actionSimplifyFeature", "actionDeleteRing", "actionDeletePart", "actionNodeTool",
        "actionPan", "actionPanToSelected", "actionZoomIn", "actionZoomOut", "actionSelect", "actionSelectRectangle",
        "actionSelectPolygon", "actionSelectFreehand", "actionSelectRadius", "actionIdentify", "actionMeasure",
        "actionMeasureArea", "actionZoomFullExtent", "actionZoomToLayer", "actionZoomToSelected", "actionZoomLast",
        "actionZoomActualSize", "actionMapTips", "actionNewBookmark", "actionShowBookmarks", "actionDraw",
        "actionNewVectorLayer", "actionAddOgrLayer", "actionAddRasterLayer", "actionAddPgLayer", "actionAddWmsLayer",
        "actionOpenTable", "actionToggleEditing", "actionLayerSaveAs", "actionLayerSelectionSaveAs",
        "actionRemoveLayer", "actionLayerProperties", "actionAddToOverview", "actionAddAllToOverview",
        "actionRemoveAllFromOverview", "actionHideAllLayers", "actionShowAllLayers", "actionManagePlugins",
        "actionPluginsStartSeparator", "actionPluginsEndSeparator", "actionShowPythonDialog",
        "actionToggleFullScreen", "actionOptions", "actionCustomProjection", "actionHelpContents",
        "actionSkerryHomePage", "actionCheckSkerryVersion", "actionAbout", "actionFeatureAction", "actionZoomNext"]
    toolbar_icons = ["Plugin", "Raster", "Vector", "Database", "Web"]
    plugin_menus = [("addPluginToMenu", "removePluginMenu"), ("addPluginToDatabaseMenu", "removePluginDatabaseMenu"),
                    ("addPluginToRasterMenu", "removePluginRasterMenu"),
                    ("addPluginToVectorMenu", "removePluginVectorMenu"),
                    ("addPluginToWebMenu", "removePluginWebMenu")]

    class SkerryInterface(QObject):
        """The running application as plugins see it: its canvas, layers, menus, toolbars and
        actions. Plugins receive it as the argument of classFactory(iface)."""

        currentLayerChanged = pyqtSignal(object)
        currentThemeChanged = pyqtSignal(str)
        composerAdded = pyqtSignal(object)
        composerWillBeRemoved = pyqtSignal(object)
        initializationCompleted = pyqtSignal()
        newProjectCreated = pyqtSignal()
        projectRead = pyqtSignal()

        def _get(self, name, cls):
            return _wrap(_native().getObject(name), cls)

        def mainWindow(self):
            return self._get("mainWindow", QWidget)

        def mapCanvas(self):
            return self._get("mapCanvas", QGraphicsView)

        def legendInterface(self):
            legend = self._get("legendInterface", QObject)
            if legend is not None:
                # the object's own addGroup reaches one form of its overloaded slot only
                legend.addGroup = types.MethodType(_legend_add_group, legend)
            return legend

        def zoomFull(self):
            _native().zoom("zoomFull")

        def zoomToPrevious(self):
            _native().zoom("zoomToPrevious")

        def zoomToNext(self):
            _native().zoom("zoomToNext")

        def zoomToLayerExtent(self):
            _native().zoom("zoomToLayerExtent")

        def addVectorLayer(self, path, baseName, providerKey):
            return _wrap(_native().addVectorLayer(str(path), str(baseName), str(providerKey)), _layer_class())

        def addRasterLayer(self, path, baseName="", providerKey=None, layers=(), styles=(), format="", crs=""):
            if providerKey is None:
                return _wrap(_native().addRasterFile(str(path), str(baseName)), _layer_class())
            return _wrap(_native().addRasterLayer(str(path), str(baseName), str(providerKey),
                                                  [str(x) for x in layers], [str(x) for x in styles],
                                                  str(format), str(crs)), _layer_class())

        def addProject(self, path):
            return _native().addProject(str(path))

        def fileNew(self, promptToSaveFlag=False):
            _native().fileNew(bool(promptToSaveFlag))

        def activeLayer(self):
            return _wrap(_native().activeLayer(), _layer_class())

        def setActiveLayer(self, layer):
            return _native().setActiveLayer(_address(layer, _layer_class(), "layer"))

        def addToolBar(self, name):
            return _wrap(_native().addToolBar(str(name)), QToolBar)

        def composerViews(self):
            return [_wrap(a, QGraphicsView) for a in _native().composerViews()]

        def insertAddLayerAction(self, action):
            _native().actionOp("insertAddLayerAction", _address(action, QAction, "action"))

        def removeAddLayerAction(self, action):
            _native().actionOp("removeAddLayerAction", _address(action, QAction, "action"))

        def addWindowMenuEntry(self, action):
            _native().actionOp("addWindowMenuEntry", _address(action, QAction, "action"))

        def removeWindowMenuEntry(self, action):
            _native().actionOp("removeWindowMenuEntry", _address(action, QAction, "action"))

        def addDockWidget(self, area, dockwidget):
            _native().addDockWidget(int(area), _address(dockwidget, QDockWidget, "dock widget"))

        def removeDockWidget(self, dockwidget):
            _native().removeDockWidget(_address(dockwidget, QDockWidget, "dock widget"))

        def refreshLayerSymbology(self, layer):
            _native().layerOp("refreshLayerSymbology", _address(layer, _layer_class(), "layer"))

        def openLayerProperties(self, layer):
            _native().layerOp("openLayerProperties", _address(layer, _layer_class(), "layer"))

        def openAttributeTable(self, layer):
            _native().layerOp("openAttributeTable", _address(layer, _layer_class(), "layer"))

        def registerShortcutAction(self, action, defaultShortcut):
            return _native().shortcutOp("registerShortcutAction", _address(action, QAction, "action"), str(defaultShortcut))

        def unregisterShortcutAction(self, action):
            return _native().shortcutOp("unregisterShortcutAction", _address(action, QAction, "action"), "")

        def openURL(self, url, useSkerryDocDirectory=True):
            _native().openURL(str(url), bool(useSkerryDocDirectory))

        def showFeatureForm(self, layer, feature, updateFeatureOnly=False):
            from skerry.core import SkrFeature
            return _native().showFeatureForm(_address(layer, _layer_class(), "layer"),
                                             _address(feature, SkrFeature, "feature"), bool(updateFeatureOnly))

    def getter(name, cls):
        def get(self):
            return self._get(name, cls)
        get.__name__ = name
        return get

    for name in menus:
        setattr(SkerryInterface, name, getter(name, QMenu))
    for name in toolbars:
        setattr(SkerryInterface, name, getter(name, QToolBar))
    for name in actions:
        setattr(SkerryInterface, name, getter(name, QAction))

    def icon_ops(kind):
        def add(self, action):
            return _native().actionOp("add%sToolBarIcon" % kind, _address(action, QAction, "action"))

        def remove(self, action):
            _native().actionOp("remove%sToolBarIcon" % kind, _address(action, QAction, "action"))
        add.__name__ = "add%sToolBarIcon" % kind
        remove.__name__ = "remove%sToolBarIcon" % kind
        return add, remove

    for kind in toolbar_icons:
        add, remove = icon_ops(kind)
        setattr(SkerryInterface, add.__name__, add)
        setattr(SkerryInterface, remove.__name__, remove)

    def menu_op(name):
        def op(self, menuName, action):
            _native().menuOp(name, str(menuName), _address(action, QAction, "action"))
        op.__name__ = name
        return op

    for add_name, remove_name in plugin_menus:
        setattr(SkerryInterface, add_name, menu_op(add_name))
        setattr(SkerryInterface, remove_name, menu_op(remove_name))

    return SkerryInterface


SkerryInterface = None


def initInterface():
    """Creates the plugin interface object over the application's interface."""
    global iface, SkerryInterface
    if SkerryInterface is None:
        SkerryInterface = _make_interface_class()
    iface = SkerryInterface()
    return iface


def _relaySignal(name, address=0, text=None):
    """Called by the application when its interface emits a signal."""
    if iface is None:
        return
    signal = getattr(iface, name)
    if name == "currentLayerChanged":
        signal.emit(_wrap(address, _layer_class()))
    elif name in ("composerAdded", "composerWillBeRemoved"):
        from PyQt5.QtWidgets import QGraphicsView
        signal.emit(_wrap(address, QGraphicsView))
    elif name == "currentThemeChanged":
        signal.emit(text or "")
    else:
        signal.emit()
