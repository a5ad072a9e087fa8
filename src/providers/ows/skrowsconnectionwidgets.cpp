/*
 * Fills a list of stored connections and removes a connection after asking. confirmRemove()
 * changes the settings only, so a dialog that shows the list has to call populate() again when it
 * returns true.
 */
#include "skrowsconnectionwidgets.h"

#include "skrowsconnections.h"
#include "skrshowntext.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QMessageBox>

void SkrOwsConnectionWidgets::populate( const QString &service, QComboBox *connections, const QList<QWidget *> &needConnection )
{
  connections->clear();
  connections->addItems( SkrOwsConnections::connectionNames( service ) );
  // The index is -1 when nothing is selected or the selected name is no longer stored; the first
  // connection is taken then. In an empty list, index 0 leaves nothing current.
  const int index = connections->findText( SkrOwsConnections::selected( service ) );
  connections->setCurrentIndex( index >= 0 ? index : 0 );
  const bool any = connections->count() > 0;
  for ( QWidget *w : needConnection )
    w->setEnabled( any );
}

bool SkrOwsConnectionWidgets::confirmRemove( QWidget *parent, const QString &service, const QString &name )
{
  if ( name.isEmpty() )
    return false;
  // Closing the question counts as Cancel: anything but Ok keeps the connection.
  if ( SkrShownText::question( parent, QCoreApplication::translate( "SkrOwsConnectionWidgets", "Confirm Delete" ),
                               QCoreApplication::translate( "SkrOwsConnectionWidgets", "Are you sure you want to remove the %1 connection and all associated settings?" ).arg( name ),
                               QMessageBox::Ok | QMessageBox::Cancel ) != QMessageBox::Ok )
    return false;
  SkrOwsConnections::remove( service, name );
  return true;
}
