#ifndef SKROWSCONNECTIONWIDGETS_H
#define SKROWSCONNECTIONWIDGETS_H

#include <QList>
#include <QString>

class QComboBox;
class QWidget;

/**
 * What the dialogs and browser entries of the web services do alike with the stored
 * connections of a service ("WMS", "WFS", see SkrOwsConnections).
 */
namespace SkrOwsConnectionWidgets
{
  /**
   * Fills \a connections with the names of the stored connections of \a service, the
   * selected one current; \a needConnection (buttons that act on one) are enabled when there
   * is a connection.
   */
  void populate( const QString &service, QComboBox *connections, const QList<QWidget *> &needConnection );

  //! Asks (over \a parent) whether the connection \a name of \a service is to go and removes it; whether it went.
  bool confirmRemove( QWidget *parent, const QString &service, const QString &name );
}

#endif // SKROWSCONNECTIONWIDGETS_H
