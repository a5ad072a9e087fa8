/*
 * Builds a greyed, italic placeholder row with a warning icon for a layer that could not be
 * loaded.
 */
#include "skrlegendmissinglayer.h"
#include "skrshowntext.h"

#include <QApplication>
#include <QBrush>
#include <QFont>
#include <QPalette>
#include <QStyle>

SkrLegendMissingLayer::SkrLegendMissingLayer( const QString &layerId, const QString &name, const QDomElement &legendElement,
    const QString &reason )
  : mLayerId( layerId )
{
  mKind = KindMissingLayer;
  // A DOM node belongs to its document, so a deep copy is imported before it is appended. It
  // becomes the root that legendElement() returns; a null element leaves the document empty.
  if ( !legendElement.isNull() )
    mLegendElement.appendChild( mLegendElement.importNode( legendElement, true ) );

  setFlags( Qt::ItemIsEnabled | Qt::ItemIsSelectable );
  setText( 0, QApplication::translate( "SkrLegendMissingLayer", "%1 (not loaded)" ).arg( name ) );
  QFont font = this->font( 0 );
  font.setItalic( true );
  setFont( 0, font );
  setForeground( 0, QApplication::palette().brush( QPalette::Disabled, QPalette::Text ) );
  setIcon( 0, QApplication::style()->standardIcon( QStyle::SP_MessageBoxWarning ) );
  setToolTip( 0, SkrShownText::toolTip( reason ) );
}
