// The OGR provider's columns of a CSV file that hold the text of a geometry: the CSV driver
// writes such a column from its geometry field, so a text given to it lands with that
// geometry (or is refused), never only in the layer (see SkrCsvGeometryColumns).

#include "skrogrprovider.h"

#include "skrcsvgeometrycolumns.h"

// Keeps the CSV columns that hold a geometry's text in step with that geometry while values are
// edited. An empty hash, returned without a layer or for another driver, turns the other methods'
// extra checks off. With such columns, one method parses a new text, one refuses a change to null,
// and one writes given texts through to the feature's geometries. During a commit, a geometry is
// also compared with the text given for the same feature.
QHash<int, int> SkrOgrProvider::geometryTextFields() const
{
  if ( !mLayer || !mDriver || qstrcmp( GDALGetDriverShortName( mDriver ), "CSV" ) != 0 )
    return QHash<int, int>();
  return SkrCsvGeometryColumns::geometryTextFields( mLayer );
}

bool SkrOgrProvider::convertToField( int index, const QVariant &value, QVariant &converted, QString &reason )
{
  if ( !SkrVectorDataProvider::convertToField( index, value, converted, reason ) )
    return false;
  // A null passes here even for a geometry column; geometryTextEmptied() is what refuses it.
  if ( converted.isNull() || !geometryTextFields().contains( index ) )
    return true;
  // the text must be one the file writes: judged as it is given, not first at the commit
  OGRGeometryH geometry = SkrCsvGeometryColumns::geometryOfText( encoded( converted.toString() ), &reason );
  if ( !geometry )
    return false;
  // The geometry was built just to prove that the text parses, so it is freed at once.
  OGR_G_DestroyGeometry( geometry );
  return true;
}

// True means refused, with the error already reported. The first null found ends the search, so
// several give one message.
bool SkrOgrProvider::geometryTextEmptied( const SkrChangedAttributesMap &changes )
{
  const QHash<int, int> texts = geometryTextFields();
  if ( texts.isEmpty() )
    return false;
  for ( auto feature = changes.constBegin(); feature != changes.constEnd(); ++feature )
  {
    for ( auto value = feature->constBegin(); value != feature->constEnd(); ++value )
    {
      if ( !texts.contains( value.key() ) || !value->isNull() )
        continue;
      reportError( tr( "Cannot change attributes: feature %1, field %2: the column holds the text of the feature's geometry, which the file writes from the geometry: it is emptied by removing the geometry, not its text." )
                   .arg( feature.key() ).arg( mAttributeFields.value( value.key() ).name() ) );
      return true;
    }
  }
  return false;
}

// True means success here, also when the layer has no such columns.
bool SkrOgrProvider::writeGeometriesOfTexts( OGRFeatureH feature, SkrFeatureId fid, const QList<int> &given, bool added )
{
  if ( geometryTextFields().isEmpty() )
    return true;
  QString why;
  if ( SkrCsvGeometryColumns::writeGeometriesOfTexts( mLayer, feature, given, added, &why ) )
    return true;
  reportError( added ? tr( "Cannot add feature %1 to %2: %3." ).arg( fid ).arg( mFilePath, why )
               : tr( "Cannot change the attributes of feature %1 of %2: %3." ).arg( fid ).arg( mFilePath, why ) );
  return false;
}

bool SkrOgrProvider::geometryDisagreesWithText( OGRFeatureH feature, OGRGeometryH geometry )
{
  if ( !mInCommit )
    return false;
  const QHash<int, int> texts = geometryTextFields();
  const QSet<QString> changed = mCommitChangedValues.value( OGR_F_GetFID( feature ) );
  for ( auto text = texts.constBegin(); text != texts.constEnd(); ++text )
  {
    const QString column = decoded( OGR_Fld_GetNameRef( OGR_F_GetFieldDefnRef( feature, text.key() ) ) );
    // A text this commit did not change for the feature cannot conflict with the new geometry.
    if ( text.value() != 0 || !changed.contains( column ) )
      continue;
    // Copied, since OGR may reuse the returned string's buffer.
    const QByteArray given( OGR_F_GetFieldAsString( feature, text.key() ) );
    const QByteArray written = SkrCsvGeometryColumns::textOfGeometry( geometry );
    // Compared byte for byte: texts that differ by one space already disagree.
    if ( given == written )
      return false;
    reportError( tr( "Cannot change the geometry of feature %1 of %2: the commit also gives its column %3, which holds the text of the geometry, the text \"%4\", and the file would hold \"%5\" there." )
                 .arg( OGR_F_GetFID( feature ) ).arg( mFilePath, column, QString::fromUtf8( given.left( 200 ) ), QString::fromUtf8( written.left( 200 ) ) ) );
    return true;
  }
  return false;
}
