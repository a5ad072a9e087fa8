#include "skrlegendinterface.h"

#include <QMetaType>

#include "skrmaplayer.h"

SkrLegendInterface::SkrLegendInterface()
{
  // the results of the queries, by the names the meta-object gives them, so that they can be
  // called through it
  qRegisterMetaType<QList<QPair<QString, QList<QString>>>>( "QList<QPair<QString,QList<QString> > >" );
  qRegisterMetaType<QList<SkrMapLayer *>>( "QList<SkrMapLayer*>" );
}

SkrLegendInterface::~SkrLegendInterface() = default;
