#include "skrresources.h"

#include <QtCore/QtGlobal>
#include <QDir>

void skerryInitResources()
{
  // The images live in this static library; naming the initialiser keeps it linked.
  Q_INIT_RESOURCE( images );
}
