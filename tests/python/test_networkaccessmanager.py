"""The process-wide network access manager: proxy factories and the fallback proxy."""

import gc
import weakref

from PyQt5.QtNetwork import QNetworkProxy, QNetworkProxyFactory, QNetworkProxyQuery

from skerry.core import SkrNetworkAccessManager


class FixedProxy(QNetworkProxyFactory):
    def queryProxy(self, query):
        return [QNetworkProxy(QNetworkProxy.HttpProxy, "proxy.example", 3128)]


def test_proxy_factories_belong_to_the_manager_until_removed():
    manager = SkrNetworkAccessManager.instance()
    assert SkrNetworkAccessManager.instance() is manager
    assert manager.proxyFactories() == []
    factory = FixedProxy()
    alive = weakref.ref(factory)
    manager.insertProxyFactory(factory)
    del factory
    gc.collect()
    factories = manager.proxyFactories()
    assert len(factories) == 1 and factories[0] is alive()
    assert factories[0].queryProxy(QNetworkProxyQuery())[0].hostName() == "proxy.example"
    manager.removeProxyFactory(factories[0])
    del factories
    gc.collect()
    assert manager.proxyFactories() == [] and alive() is None


def test_fallback_proxy_and_excludes():
    manager = SkrNetworkAccessManager.instance()
    proxy = QNetworkProxy(QNetworkProxy.Socks5Proxy, "socks.example", 1080)
    manager.setFallbackProxyAndExcludes(proxy, ["http://intranet"])
    excludes = manager.excludeList()
    excludes.append("changed")
    assert manager.excludeList() == ["http://intranet"]
    assert manager.fallbackProxy().hostName() == "socks.example"
    manager.setFallbackProxyAndExcludes(QNetworkProxy(), [])
    del manager
    gc.collect()
    assert SkrNetworkAccessManager.instance().excludeList() == []
