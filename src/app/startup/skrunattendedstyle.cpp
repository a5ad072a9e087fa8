/*
 * Forwards style calls to the wrapped style, except standardIcon(), which returns an empty icon
 * without asking it.
 */
#include "skrunattendedstyle.h"

#include <QIcon>
#include <QStyleFactory>

SkrUnattendedStyle::SkrUnattendedStyle( QStyle *style )
  : QProxyStyle( style ? style : QStyleFactory::create( QStringLiteral( "Fusion" ) ) )
{
}

QIcon SkrUnattendedStyle::standardIcon( StandardPixmap, const QStyleOption *, const QWidget * ) const
{
  return QIcon();
}
