/*
 * Moves finished records of given features from memory into a nameless temporary file, and puts a
 * kept OGR value back into a feature's field. The two halves meet in the record: the first shifts
 * its bytes without looking into them, the second takes a value already located in one and checks
 * its form, type and size before setting it.
 */
#include "skrgivenrecords.h"

#include <QDir>
#include <QFile>

#include <cpl_conv.h>

#include <cerrno>
#include <cstring>
#include <stdlib.h>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

// Called by finish(), so the tail holds whole records only, first at 4 MiB and, once the file
// exists, at 256 KiB. A failure sets mInMemory, which keeps finish() from calling again until
// clear().
void SkrWriteVerifier::Kept::spill()
{
  if ( mFile < 0 )
  {
    // the folder of temporary files the program gave GDAL (its own), else the system's
    const char *scratch = CPLGetConfigOption( "CPL_TMPDIR", nullptr );
    const QByteArray folder = scratch && *scratch ? QByteArray( scratch ) : QFile::encodeName( QDir::tempPath() );
#ifdef O_TMPFILE
    mFile = ::open( folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600 );
#endif
    if ( mFile < 0 )
    {
      // Reached too where O_TMPFILE is defined but the folder's file system refuses it. mkostemp()
      // writes the name it chose into the pattern, which unlink() then needs.
      QByteArray pattern = folder + "/skerry-kept-XXXXXX";
      mFile = ::mkostemp( pattern.data(), O_CLOEXEC );
      if ( mFile >= 0 )
        ::unlink( pattern.constData() );
    }
    if ( mFile < 0 )
    {
      mInMemory = true;
      return;
    }
  }
  size_t done = 0;
  while ( done < mTail.size() )
  {
    const ssize_t written = ::pwrite( mFile, mTail.data() + done, mTail.size() - done, static_cast<off_t>( mFileSize + static_cast<qint64>( done ) ) );
    if ( written < 0 && errno == EINTR )
      continue;
    // Zero counts as failure as well, or the loop could spin without progress.
    if ( written <= 0 )
    {
      // what did not go to the file stays in memory, and so does all that follows
      mInMemory = true;
      // Neither mFileSize nor the tail has changed, so bytes already written lie beyond mFileSize,
      // where record() never reads the file, and no record is split between the two.
      return;
    }
    done += static_cast<size_t>( written );
  }
  // size() stays the same, since what the tail loses the file gains: offsets of earlier records
  // remain valid.
  mFileSize += static_cast<qint64>( done );
  mTail.clear();
}

// Every refusal comes before the setter of its case, so false leaves the feature unchanged.
bool SkrWriteVerifierDetail::setOgrValue( OGRFeatureH feature, int index, const ValueView &view )
{
  switch ( view.form )
  {
    case ValueForm::Absent:
      if ( OGR_F_IsFieldSet( feature, index ) )
        OGR_F_UnsetField( feature, index );
      return true;
    case ValueForm::OgrNull:
      OGR_F_SetFieldNull( feature, index );
      return true;
    case ValueForm::OgrSet:
      break;
    default:
      return false;
  }
  if ( OGR_Fld_GetType( OGR_F_GetFieldDefnRef( feature, index ) ) != static_cast<OGRFieldType>( view.type ) )
    return false;
  // each payload as ogrPiece() took it of the feature handed to the driver
  auto listOf = [&view]( auto item )
  {
    std::vector<decltype( item )> items( view.size / sizeof item );
    if ( !items.empty() )
      std::memcpy( items.data(), view.data, items.size() * sizeof item );
    return items;
  };
  switch ( static_cast<OGRFieldType>( view.type ) )
  {
    case OFTInteger:
      // readAs() copies a fixed number of bytes unchecked, so the size must match first.
      if ( view.size != sizeof( int ) )
        return false;
      OGR_F_SetFieldInteger( feature, index, readAs<int>( view.data ) );
      return true;
    case OFTInteger64:
      if ( view.size != sizeof( GIntBig ) )
        return false;
      OGR_F_SetFieldInteger64( feature, index, readAs<GIntBig>( view.data ) );
      return true;
    case OFTReal:
      if ( view.size != sizeof( double ) )
        return false;
      OGR_F_SetFieldDouble( feature, index, readAs<double>( view.data ) );
      return true;
    case OFTDate:
    case OFTTime:
    case OFTDateTime:
    {
      OGRField raw;
      if ( view.size != sizeof raw.Date )
        return false;
      std::memcpy( &raw.Date, view.data, sizeof raw.Date );
      OGR_F_SetFieldRaw( feature, index, &raw );
      return true;
    }
    case OFTString:
      // The kept size counts the NUL: an empty text takes one byte, never zero.
      if ( view.size == 0 || view.data[view.size - 1] != '\0' )
        return false;
      OGR_F_SetFieldString( feature, index, view.data );
      return true;
    case OFTBinary:
      OGR_F_SetFieldBinary( feature, index, static_cast<int>( view.size ), view.data );
      return true;
    case OFTIntegerList:
    {
      const std::vector<int> items = listOf( int() );
      OGR_F_SetFieldIntegerList( feature, index, static_cast<int>( items.size() ), items.data() );
      return true;
    }
    case OFTInteger64List:
    {
      const std::vector<GIntBig> items = listOf( GIntBig() );
      OGR_F_SetFieldInteger64List( feature, index, static_cast<int>( items.size() ), items.data() );
      return true;
    }
    case OFTRealList:
    {
      const std::vector<double> items = listOf( double() );
      OGR_F_SetFieldDoubleList( feature, index, static_cast<int>( items.size() ), items.data() );
      return true;
    }
    case OFTStringList:
    {
      // the items one after the other, each ended by its NUL
      QByteArray texts( view.data, static_cast<int>( view.size ) );
      std::vector<char *> items;
      // The four bytes "ab", NUL, NUL give two items, at 0 and 3: "ab" and an empty text.
      // QByteArray's own closing NUL bounds strlen() even when the payload lacks one.
      for ( int at = 0; at < texts.size(); at += static_cast<int>( std::strlen( texts.data() + at ) ) + 1 )
        items.push_back( texts.data() + at );
      if ( !texts.isEmpty() && texts.at( texts.size() - 1 ) != '\0' )
        return false;
      // OGR takes no count here: the null pointer ends the list.
      items.push_back( nullptr );
      OGR_F_SetFieldStringList( feature, index, items.data() );
      return true;
    }
    default:
      return false;
  }
}
