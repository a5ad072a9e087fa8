#ifndef SKRPYTHONSIGNALRELAY_H
#define SKRPYTHONSIGNALRELAY_H

#include <QObject>
#include <QString>

#include <functional>

class SkerryInterface;
class SkrComposerView;
class SkrMapLayer;

/**
 * Passes the signals of the application's plugin interface on to its Python object: each
 * signal becomes one call of the relay function with the signal's name, the address of
 * the object it carries (or null) and its text (or an empty one).
 */
class SkrPythonSignalRelay : public QObject
{
    Q_OBJECT

  public:
    typedef std::function<void( const char *signal, const void *object, const QString &text )> Relay;

    //! Relays the signals of \a iface through \a relay for as long as this object lives.
    SkrPythonSignalRelay( SkerryInterface *iface, const Relay &relay );

  private slots:
    // connected by name: the composer view is a type this library never sees whole, and
    // the application's interface declares the theme signal itself
    void currentLayerChanged( SkrMapLayer *layer );
    void composerAdded( SkrComposerView *view );
    void composerWillBeRemoved( SkrComposerView *view );
    void currentThemeChanged( const QString &theme );

  private:
    Relay mRelay;
};

#endif
