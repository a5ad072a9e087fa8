/*
 * Turns each layer element that failed to load into one warning line in the message log, reading
 * only the element's own attributes and direct children and changing neither the elements nor the
 * project.
 */
#include "skrprojectbadlayerhandler.h"

#include "skrdatasourceuri.h"
#include "skrmessagelog.h"

#include <QCoreApplication>
#include <QDomElement>

namespace
{
  // A missing child yields a null node, whose element text is empty, so callers test for an empty
  // string only.
  QString childText( const QDomNode &node, const QString &name )
  {
    return node.namedItem( name ).toElement().text();
  }
}

QString SkrProjectBadLayerDefaultHandler::describeLayer( const QDomNode &layerNode )
{
  const QDomElement element = layerNode.toElement();
  QString name = childText( layerNode, QStringLiteral( "layername" ) );
  // The "id" child is used only when the attribute is absent; an attribute present but empty ends
  // up as "?".
  if ( name.isEmpty() )
    name = element.attribute( QStringLiteral( "id" ), childText( layerNode, QStringLiteral( "id" ) ) );
  const QString type = element.attribute( QStringLiteral( "type" ) );
  const QString provider = childText( layerNode, QStringLiteral( "provider" ) );
  QString source = SkrDataSourceURI::removePassword( childText( layerNode, QStringLiteral( "datasource" ) ) ).trimmed();
  if ( element.attribute( QStringLiteral( "embedded" ) ) == QLatin1String( "1" ) )
    source = element.attribute( QStringLiteral( "project" ) );

  // The multi-argument arg() substitutes in one pass, so a layer named "a%2" is printed as it is
  // instead of taking in the type.
  return QCoreApplication::translate( "SkrProjectBadLayerDefaultHandler", "Layer %1 (type %2, provider %3) could not be loaded from %4" )
         .arg( name.isEmpty() ? QStringLiteral( "?" ) : name,
               type.isEmpty() ? QStringLiteral( "?" ) : type,
               provider.isEmpty() ? QStringLiteral( "-" ) : provider,
               source );
}

void SkrProjectBadLayerDefaultHandler::handleBadLayers( QList<QDomNode> layers, QDomDocument projectDom )
{
  Q_UNUSED( projectDom )
  for ( const QDomNode &layer : qAsConst( layers ) )
    SkrMessageLog::logMessage( describeLayer( layer ), QStringLiteral( "Project" ), SkrMessageLog::WARNING );
}
