#ifndef SKRGIVENRECORDS_H
#define SKRGIVENRECORDS_H

// The write verifier's own (SkrWriteVerifier): not exported, not installed, not in the Python module.

#include "skrwriteverifier.h"

#include "skrogrconversions.h"

#include <QByteArray>
#include <QDataStream>
#include <QDate>
#include <QHash>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <ogr_api.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace SkrWriteVerifierDetail
{
  /*
   * What the verifier keeps of the features given: a record each (see SkrWriteVerifier::Kept),
   * and in it each value in one of these forms, with its payload.
   */

  //! How a value given is kept.
  enum class ValueForm : quint8
  {
    Absent,    //!< a field the writer does not set: an invalid variant
    Unwritten, //!< SkrWriteVerifier::unwritten()
    OgrNull,   //!< a field of an OGR feature, null or unset: the null of its kind
    OgrSet,    //!< a field of an OGR feature: its raw value (OGRField) as bytes
    Variant,   //!< a variant (VariantTag)
  };

  //! The kinds of variants kept in a form of their own; any other goes through QDataStream.
  enum VariantTag : quint8
  {
    VInvalid,
    VNull, //!< the null of a kind (its type id)
    VInt,
    VUInt,
    VLongLong,
    VULongLong,
    VDouble,
    VBool,
    VString,
    VByteArray,
    VDate,
    VStream,
  };

  //! A value of a record: its form, its OGR type and subtype (or its VariantTag), its payload.
  struct ValueView
  {
    ValueForm form = ValueForm::Absent;
    quint8 type = 0;
    quint8 subType = 0;
    const char *data = nullptr;
    quint32 size = 0;
  };

  template <typename T> T readAs( const char *data )
  {
    T value;
    std::memcpy( &value, data, sizeof( T ) );
    return value;
  }

  /*
   * The numbers of a record's frame (its number, its id, the sizes of its geometry and of its
   * values, how many values) are written in as few bytes as they need: seven bits a byte, the
   * lowest first, the top bit set on all but the last. Most take one byte.
   */

  //! How many bytes \a value takes.
  inline size_t varintSize( quint64 value )
  {
    size_t size = 1;
    for ( ; value >= 0x80; value >>= 7 )
      ++size;
    return size;
  }

  //! Writes \a value at \a to; where it ends.
  inline char *putVarint( char *to, quint64 value )
  {
    for ( ; value >= 0x80; value >>= 7 )
      *to++ = static_cast<char>( ( value & 0x7f ) | 0x80 );
    *to++ = static_cast<char>( value );
    return to;
  }

  //! Reads a number at \a at (moved past it), not beyond \a end; false when there is none.
  inline bool getVarint( const char *&at, const char *end, quint64 &value )
  {
    value = 0;
    for ( int shift = 0; shift < 64 && at < end; shift += 7 )
    {
      const quint8 byte = static_cast<quint8>( *at++ );
      value |= static_cast<quint64>( byte & 0x7f ) << shift;
      if ( !( byte & 0x80 ) )
        return true;
    }
    return false;
  }

  //! A feature's id as it is kept: its difference to the feature's number (the same mostly), small either way.
  inline quint64 idKept( qint64 fid, qint64 row )
  {
    const qint64 difference = static_cast<qint64>( static_cast<quint64>( fid ) - static_cast<quint64>( row ) );
    return ( static_cast<quint64>( difference ) << 1 ) ^ static_cast<quint64>( difference >> 63 );
  }

  inline qint64 idOf( quint64 kept, qint64 row )
  {
    const qint64 difference = static_cast<qint64>( kept >> 1 ) ^ -static_cast<qint64>( kept & 1 );
    return static_cast<qint64>( static_cast<quint64>( row ) + static_cast<quint64>( difference ) );
  }

  /**
   * Sets field \a index of \a feature to the OGR value kept as \a view (form OgrNull or OgrSet,
   * of the field's type; Absent leaves it unset), as it was handed to the driver. False for a
   * value kept in another form, or of another type than the field's.
   */
  bool setOgrValue( OGRFeatureH feature, int index, const ValueView &view );

  //! A variant kept as \a view (form Variant).
  inline QVariant variantOf( const ValueView &view )
  {
    switch ( view.type )
    {
      case VInvalid:
        return QVariant();
      case VNull:
        return QVariant( static_cast<QVariant::Type>( readAs<quint32>( view.data ) ) );
      case VInt:
        return readAs<qint32>( view.data );
      case VUInt:
        return readAs<quint32>( view.data );
      case VLongLong:
        return readAs<qint64>( view.data );
      case VULongLong:
        return readAs<quint64>( view.data );
      case VDouble:
        return readAs<double>( view.data );
      case VBool:
        return view.data[0] != 0;
      case VString:
      {
        // UTF-16 as it was: copied, for the record may not be aligned for it
        QString text( static_cast<int>( view.size / 2 ), Qt::Uninitialized );
        std::memcpy( text.data(), view.data, view.size );
        return text;
      }
      case VByteArray:
        return QByteArray( view.data, static_cast<int>( view.size ) );
      case VDate:
        return QDate::fromJulianDay( readAs<qint64>( view.data ) );
      case VStream:
      default:
      {
        QVariant value;
        QDataStream stream( QByteArray::fromRawData( view.data, static_cast<int>( view.size ) ) );
        stream.setVersion( QDataStream::Qt_5_15 );
        stream >> value;
        return value;
      }
    }
  }

  /**
   * Turns kept OGR values back into the variants SkrOgrConversions::fieldValue() makes of
   * them: through a feature of its own with a field of each kind met, so that they are read
   * exactly as a feature's field is.
   */
  class Scratch
  {
    public:
      Scratch() = default;
      Scratch( const Scratch & ) = delete;
      Scratch &operator=( const Scratch & ) = delete;
      ~Scratch()
      {
        if ( mFeature )
          OGR_F_Destroy( mFeature );
        if ( mDefn )
          OGR_FD_Release( mDefn );
      }

      //! The variant the OGR value \a view (form OgrNull or OgrSet) reads as, its texts through \a codec (null: UTF-8).
      QVariant value( const ValueView &view, QTextCodec *codec )
      {
        const OGRFieldType type = static_cast<OGRFieldType>( view.type );
        const OGRFieldSubType subType = static_cast<OGRFieldSubType>( view.subType );
        if ( view.form == ValueForm::OgrNull )
          return QVariant( SkrOgrConversions::variantTypeFromOgr( type, subType ) );
        const int index = fieldFor( type, subType );
        OGRField field;
        std::memset( &field, 0, sizeof field );
        // lists are copied to memory aligned for their items
        std::vector<int> integers;
        std::vector<GIntBig> bigs;
        std::vector<double> reals;
        std::vector<char *> texts;
        switch ( type )
        {
          case OFTInteger:
            field.Integer = readAs<int>( view.data );
            break;
          case OFTInteger64:
            field.Integer64 = readAs<GIntBig>( view.data );
            break;
          case OFTReal:
            field.Real = readAs<double>( view.data );
            break;
          case OFTDate:
          case OFTTime:
          case OFTDateTime:
            std::memcpy( &field.Date, view.data, sizeof field.Date );
            break;
          case OFTBinary:
            field.Binary.nCount = static_cast<int>( view.size );
            field.Binary.paData = reinterpret_cast<GByte *>( const_cast<char *>( view.data ) );
            break;
          case OFTIntegerList:
            integers.resize( view.size / sizeof( int ) );
            std::memcpy( integers.data(), view.data, integers.size() * sizeof( int ) );
            field.IntegerList.nCount = static_cast<int>( integers.size() );
            field.IntegerList.paList = integers.data();
            break;
          case OFTInteger64List:
            bigs.resize( view.size / sizeof( GIntBig ) );
            std::memcpy( bigs.data(), view.data, bigs.size() * sizeof( GIntBig ) );
            field.Integer64List.nCount = static_cast<int>( bigs.size() );
            field.Integer64List.paList = bigs.data();
            break;
          case OFTRealList:
            reals.resize( view.size / sizeof( double ) );
            std::memcpy( reals.data(), view.data, reals.size() * sizeof( double ) );
            field.RealList.nCount = static_cast<int>( reals.size() );
            field.RealList.paList = reals.data();
            break;
          case OFTStringList:
            // NUL-terminated items one after the other
            for ( quint32 at = 0; at < view.size; at += static_cast<quint32>( std::strlen( view.data + at ) ) + 1 )
              texts.push_back( const_cast<char *>( view.data + at ) );
            field.StringList.nCount = static_cast<int>( texts.size() );
            texts.push_back( nullptr );
            field.StringList.paList = texts.data();
            break;
          case OFTString:
          default:
            field.String = const_cast<char *>( view.data );
            break;
        }
        // the feature copies what it is given
        OGR_F_SetFieldRaw( mFeature, index, &field );
        return SkrOgrConversions::fieldValue( mFeature, index, codec );
      }

    private:
      //! The field of the scratch feature of \a type and \a subType, made when first needed.
      int fieldFor( OGRFieldType type, OGRFieldSubType subType )
      {
        const int key = static_cast<int>( type ) << 8 | static_cast<int>( subType );
        const auto found = mFields.constFind( key );
        if ( found != mFields.constEnd() )
          return found.value();
        if ( !mDefn )
        {
          mDefn = OGR_FD_Create( "kept" );
          OGR_FD_Reference( mDefn );
        }
        // a feature has the fields of its definition when it is made: it is made anew
        if ( mFeature )
          OGR_F_Destroy( mFeature );
        OGRFieldDefnH field = OGR_Fld_Create( QByteArray::number( key ).constData(), type );
        OGR_Fld_SetSubType( field, subType );
        OGR_FD_AddFieldDefn( mDefn, field );
        OGR_Fld_Destroy( field );
        mFeature = OGR_F_Create( mDefn );
        const int index = OGR_FD_GetFieldCount( mDefn ) - 1;
        mFields.insert( key, index );
        return index;
      }

      OGRFeatureDefnH mDefn = nullptr;
      OGRFeatureH mFeature = nullptr;
      QHash<int, int> mFields;
  };

  //! What unwritten() gives: a value of a kind of its own.
  struct Unwritten
  {
  };
}

Q_DECLARE_METATYPE( SkrWriteVerifierDetail::Unwritten )

namespace SkrWriteVerifierDetail
{
  inline bool isUnwritten( const QVariant &value )
  {
    return value.userType() == qMetaTypeId<Unwritten>();
  }
}

/**
 * The features given, as one record each in the order given: its number, its id, whether its
 * geometry was written, its geometry as ISO WKB and its values (SkrWriteVerifierDetail::ValueForm).
 * The records are kept in memory up to a bound and then in a temporary file of the verifier's
 * own, opened without a name (or removed as soon as it is made), which goes when it is closed:
 * what the verifier holds in memory does not grow with the layer. Where that file cannot be
 * written (a full disk), they stay in memory.
 */
class SkrWriteVerifier::Kept
{
  public:
    //! Records kept in memory before they go to the file.
    static constexpr size_t MEMORY_BOUND = 4 << 20;
    //! Once they go to the file, they go in pieces of this size: a piece is written while it is still in the processor's cache.
    static constexpr size_t PIECE = 256 << 10;
    //! The room the records of a write have at first.
    static constexpr size_t FIRST_ROOM = 64 << 10;
    //! What a window reads of the file at once, along the records and at a place.
    static constexpr qint64 ALONG = 1 << 20;
    static constexpr qint64 AT = 4 << 10;

    Kept() = default;
    Kept( const Kept & ) = delete;
    Kept &operator=( const Kept & ) = delete;
    ~Kept()
    {
      unmap();
      if ( mFile >= 0 )
        ::close( mFile );
    }

    //! Starts a record, returned to be filled; finish() ends it.
    std::vector<char> &begin()
    {
      // room for the records of a small write (a commit's few) first, then for all the
      // records kept in memory at once: memory the system hands out is touched once, not
      // again each time the records outgrow it
      if ( mTail.capacity() < MEMORY_BOUND + PIECE && mTail.size() + FIRST_ROOM > mTail.capacity() )
        mTail.reserve( mTail.capacity() == 0 ? FIRST_ROOM : MEMORY_BOUND + PIECE );
      mStart = mTail.size();
      mTail.resize( mStart + sizeof( quint32 ) );
      return mTail;
    }

    void finish()
    {
      const quint32 size = static_cast<quint32>( mTail.size() - mStart - sizeof( quint32 ) );
      std::memcpy( mTail.data() + mStart, &size, sizeof size );
      ++mCount;
      if ( !mInMemory && mTail.size() >= ( mFile >= 0 ? PIECE : MEMORY_BOUND ) )
        spill();
    }

    qint64 count() const { return mCount; }

    //! Where the record after the last lies.
    qint64 size() const { return mFileSize + static_cast<qint64>( mTail.size() ); }

    void clear()
    {
      unmap();
      mMapFailed = false;
      if ( mFile >= 0 )
        ::close( mFile );
      mFile = -1;
      mFileSize = 0;
      mTail.clear();
      mTail.shrink_to_fit();
      mCount = 0;
      mInMemory = false;
    }

    //! What is read of the file for the records at hand.
    struct Window
    {
      explicit Window( qint64 reach ) : reach( reach ) {}
      qint64 reach;
      qint64 start = -1;
      std::vector<char> bytes;
    };

    /**
     * The record at \a offset: its bytes in \a data (valid until \a window reads again or a
     * record is added) and their \a length, and where the next one starts in \a next. False
     * past the last record, or when the file cannot be read.
     */
    bool record( qint64 offset, Window &window, const char *&data, quint32 &length, qint64 &next ) const
    {
      const qint64 head = static_cast<qint64>( sizeof length );
      if ( offset < 0 || offset + head > size() )
        return false;
      if ( offset >= mFileSize )
      {
        const char *at = mTail.data() + ( offset - mFileSize );
        std::memcpy( &length, at, sizeof length );
        data = at + head;
        next = offset + head + length;
        return next <= size();
      }
      // a record lies whole in the file or whole in memory
      if ( window.reach <= AT && offset + head <= mFileSize && map() )
      {
        // records read here and there (paired by a key) are read through a map of the file: a
        // read of the file for each would cost a system call each
        std::memcpy( &length, mMap + offset, sizeof length );
        next = offset + head + length;
        data = mMap + offset + head;
        return next <= mFileSize;
      }
      if ( !load( offset, head, window ) )
        return false;
      std::memcpy( &length, window.bytes.data() + ( offset - window.start ), sizeof length );
      if ( !load( offset, head + length, window ) )
        return false;
      data = window.bytes.data() + ( offset - window.start ) + head;
      next = offset + head + length;
      return true;
    }

    /**
     * Where the bytes of the record at \a offset lie in memory (the file mapped), for reading
     * them ahead of their use; null where they are read from the file.
     */
    const char *address( qint64 offset ) const
    {
      if ( offset < 0 || offset >= size() )
        return nullptr;
      if ( offset >= mFileSize )
        return mTail.data() + ( offset - mFileSize );
      return map() ? mMap + offset : nullptr;
    }

  private:
    //! Makes \a window hold the \a size bytes of the file at \a offset.
    bool load( qint64 offset, qint64 size, Window &window ) const
    {
      if ( window.start >= 0 && offset >= window.start && offset + size <= window.start + static_cast<qint64>( window.bytes.size() ) )
        return true;
      if ( offset + size > mFileSize )
        return false;
      const qint64 length = std::min( mFileSize - offset, std::max( size, window.reach ) );
      window.bytes.resize( static_cast<size_t>( length ) );
      window.start = -1;
      qint64 done = 0;
      while ( done < length )
      {
        const ssize_t got = ::pread( mFile, window.bytes.data() + done, static_cast<size_t>( length - done ), static_cast<off_t>( offset + done ) );
        if ( got < 0 && errno == EINTR )
          continue;
        if ( got <= 0 )
          return false;
        done += got;
      }
      window.start = offset;
      return true;
    }

    //! Maps the file as it is now; false where it cannot be (its records are then read).
    bool map() const
    {
      if ( mMap && mMapSize == mFileSize )
        return true;
      if ( mMapFailed || mFile < 0 || mFileSize <= 0 )
        return false;
      unmap();
      void *map = ::mmap( nullptr, static_cast<size_t>( mFileSize ), PROT_READ, MAP_SHARED, mFile, 0 );
      if ( map == MAP_FAILED )
      {
        mMapFailed = true;
        return false;
      }
      ::madvise( map, static_cast<size_t>( mFileSize ), MADV_RANDOM );
      mMap = static_cast<const char *>( map );
      mMapSize = mFileSize;
      return true;
    }

    void unmap() const
    {
      if ( mMap )
        ::munmap( const_cast<char *>( mMap ), static_cast<size_t>( mMapSize ) );
      mMap = nullptr;
      mMapSize = 0;
    }

    //! Moves the records in memory to the file (made when first needed).
    void spill();

    std::vector<char> mTail;
    size_t mStart = 0;
    int mFile = -1;
    qint64 mFileSize = 0;
    qint64 mCount = 0;
    //! The file could not take more: the records stay in memory.
    bool mInMemory = false;
    //! The file mapped for reading (see map()), and its size then.
    mutable const char *mMap = nullptr;
    mutable qint64 mMapSize = 0;
    mutable bool mMapFailed = false;
};

//! A feature given, as its record is read.
struct SkrWriteVerifier::Given
{
  //! Its number in the order given, from 0.
  qint64 row = -1;
  qint64 fid = OGRNullFID;
  //! Given with its values alone (addValues()).
  bool geometryUnwritten = false;
  //! Its geometry as ISO WKB (empty: none).
  const char *wkb = nullptr;
  int wkbSize = 0;
  QVector<SkrWriteVerifierDetail::ValueView> values;

  //! Reads the geometry alone of the record \a data of \a size bytes (its values are left as they were); false when it is not one.
  bool readGeometry( const char *data, quint32 size )
  {
    const char *at = data;
    return readHead( at, data + size );
  }

  //! Reads the record \a data of \a size bytes; false when it is not one.
  bool read( const char *data, quint32 size )
  {
    using namespace SkrWriteVerifierDetail;
    const char *end = data + size;
    const char *at = data;
    quint64 count = 0;
    if ( !readHead( at, end ) || !getVarint( at, end, count ) || count > static_cast<quint64>( end - at ) )
      return false;
    values.resize( static_cast<int>( count ) );
    for ( ValueView &value : values )
    {
      quint64 length = 0;
      if ( end - at < 3 )
        return false;
      value.form = static_cast<ValueForm>( at[0] );
      value.type = static_cast<quint8>( at[1] );
      value.subType = static_cast<quint8>( at[2] );
      at += 3;
      if ( !getVarint( at, end, length ) || length > static_cast<quint64>( end - at ) )
        return false;
      value.size = static_cast<quint32>( length );
      value.data = at;
      at += length;
    }
    return true;
  }

  private:
    //! Reads the head of a record at \a at (moved past it and the geometry), not beyond \a end.
    bool readHead( const char *&at, const char *end )
    {
      using namespace SkrWriteVerifierDetail;
      quint64 number = 0;
      quint64 id = 0;
      quint64 size = 0;
      if ( !getVarint( at, end, number ) || !getVarint( at, end, id ) || at >= end )
        return false;
      row = static_cast<qint64>( number );
      fid = idOf( id, row );
      geometryUnwritten = *at++ != 0;
      if ( !getVarint( at, end, size ) || size > static_cast<quint64>( end - at ) )
        return false;
      wkbSize = static_cast<int>( size );
      wkb = at;
      at += size;
      return true;
    }
};

namespace SkrWriteVerifierDetail
{
  //! Appends to a record of SkrWriteVerifier::Kept.
  class RecordWriter
  {
    public:
      explicit RecordWriter( std::vector<char> &bytes ) : mBytes( bytes ) {}

      template <typename T> void put( T value )
      {
        append( &value, sizeof value );
      }

      void append( const void *data, size_t size )
      {
        if ( size == 0 )
          return;
        const size_t at = mBytes.size();
        mBytes.resize( at + size );
        std::memcpy( mBytes.data() + at, data, size );
      }

      //! The head of a record: the feature's number, its id, whether its geometry is unwritten.
      void head( qint64 row, qint64 fid, bool geometryUnwritten )
      {
        number( static_cast<quint64>( row ) );
        number( idKept( fid, row ) );
        put<quint8>( geometryUnwritten ? 1 : 0 );
      }

      //! A number of the record's frame (see putVarint()).
      void number( quint64 value )
      {
        char bytes[10];
        append( bytes, static_cast<size_t>( putVarint( bytes, value ) - bytes ) );
      }

      //! A value: its form, type and subtype, its payload of \a size bytes at \a data.
      void value( ValueForm form, quint8 type, quint8 subType, const void *data = nullptr, size_t size = 0 )
      {
        const size_t at = mBytes.size();
        mBytes.resize( at + valueSize( size ) );
        char *to = mBytes.data() + at;
        to[0] = static_cast<char>( form );
        to[1] = static_cast<char>( type );
        to[2] = static_cast<char>( subType );
        to = putVarint( to + 3, size );
        if ( size > 0 )
          std::memcpy( to, data, size );
      }

      //! A value as it goes into a record: its form, type and subtype, its payload.
      struct Piece
      {
        ValueForm form = ValueForm::Absent;
        quint8 type = 0;
        quint8 subType = 0;
        const void *data = nullptr;
        size_t size = 0;
        //! The payload where it is made for the record (the items of a list of texts).
        QByteArray made;
      };

      //! What a value of \a size bytes of payload takes in a record.
      static size_t valueSize( size_t size ) { return 3 + varintSize( size ) + size; }

      /**
       * Field \a index of the OGR feature \a feature as it is, into \a piece: its payload stays
       * the feature's (valid while the feature is not changed).
       */
      static void ogrPiece( OGRFeatureH feature, int index, Piece &piece )
      {
        OGRFieldDefnH defn = OGR_F_GetFieldDefnRef( feature, index );
        const OGRFieldType type = OGR_Fld_GetType( defn );
        piece.type = static_cast<quint8>( type );
        piece.subType = static_cast<quint8>( OGR_Fld_GetSubType( defn ) );
        piece.data = nullptr;
        piece.size = 0;
        if ( !OGR_F_IsFieldSetAndNotNull( feature, index ) )
        {
          piece.form = ValueForm::OgrNull;
          return;
        }
        piece.form = ValueForm::OgrSet;
        const OGRField *raw = OGR_F_GetRawFieldRef( feature, index );
        auto payload = [&piece]( const void *data, size_t size )
        {
          piece.data = data;
          piece.size = size;
        };
        switch ( type )
        {
          case OFTInteger:
            payload( &raw->Integer, sizeof raw->Integer );
            return;
          case OFTInteger64:
            payload( &raw->Integer64, sizeof raw->Integer64 );
            return;
          case OFTReal:
            payload( &raw->Real, sizeof raw->Real );
            return;
          case OFTDate:
          case OFTTime:
          case OFTDateTime:
            payload( &raw->Date, sizeof raw->Date );
            return;
          case OFTString:
            payload( raw->String, std::strlen( raw->String ) + 1 );
            return;
          case OFTBinary:
            payload( raw->Binary.paData, static_cast<size_t>( std::max( 0, raw->Binary.nCount ) ) );
            return;
          case OFTIntegerList:
            payload( raw->IntegerList.paList, std::max( 0, raw->IntegerList.nCount ) * sizeof( int ) );
            return;
          case OFTInteger64List:
            payload( raw->Integer64List.paList, std::max( 0, raw->Integer64List.nCount ) * sizeof( GIntBig ) );
            return;
          case OFTRealList:
            payload( raw->RealList.paList, std::max( 0, raw->RealList.nCount ) * sizeof( double ) );
            return;
          case OFTStringList:
          {
            piece.made.clear();
            for ( int i = 0; i < raw->StringList.nCount; ++i )
              piece.made.append( raw->StringList.paList[i], static_cast<int>( std::strlen( raw->StringList.paList[i] ) ) + 1 );
            payload( piece.made.constData(), static_cast<size_t>( piece.made.size() ) );
            return;
          }
          default:
          {
            // a kind of its own (a wide string of old): its text, as a feature reads it (copied:
            // the feature keeps the text of one such field at a time)
            const char *text = OGR_F_GetFieldAsString( feature, index );
            piece.type = static_cast<quint8>( OFTString );
            piece.subType = 0;
            piece.made = QByteArray( text, static_cast<int>( std::strlen( text ) ) + 1 );
            payload( piece.made.constData(), static_cast<size_t>( piece.made.size() ) );
            return;
          }
        }
      }

      //! Writes \a piece (a value of valueSize() bytes) at \a to; where it ends.
      static char *writePiece( char *to, const Piece &piece )
      {
        to[0] = static_cast<char>( piece.form );
        to[1] = static_cast<char>( piece.type );
        to[2] = static_cast<char>( piece.subType );
        to = putVarint( to + 3, piece.size );
        if ( piece.size > 0 )
          std::memcpy( to, piece.data, piece.size );
        return to + piece.size;
      }

      //! The variant \a variant as it is.
      void variant( const QVariant &variant )
      {
        if ( isUnwritten( variant ) )
        {
          value( ValueForm::Unwritten, 0, 0 );
          return;
        }
        if ( !variant.isValid() )
        {
          value( ValueForm::Variant, VInvalid, 0 );
          return;
        }
        if ( variant.isNull() )
        {
          const quint32 type = static_cast<quint32>( variant.userType() );
          value( ValueForm::Variant, VNull, 0, &type, sizeof type );
          return;
        }
        switch ( variant.userType() )
        {
          case QMetaType::Int:
            number( VInt, static_cast<qint32>( variant.toInt() ) );
            return;
          case QMetaType::UInt:
            number( VUInt, static_cast<quint32>( variant.toUInt() ) );
            return;
          case QMetaType::LongLong:
            number( VLongLong, static_cast<qint64>( variant.toLongLong() ) );
            return;
          case QMetaType::ULongLong:
            number( VULongLong, static_cast<quint64>( variant.toULongLong() ) );
            return;
          case QMetaType::Double:
            number( VDouble, variant.toDouble() );
            return;
          case QMetaType::Bool:
            number( VBool, static_cast<char>( variant.toBool() ? 1 : 0 ) );
            return;
          case QMetaType::QString:
          {
            const QString text = variant.toString();
            value( ValueForm::Variant, VString, 0, text.constData(), static_cast<size_t>( text.size() ) * sizeof( QChar ) );
            return;
          }
          case QMetaType::QByteArray:
          {
            const QByteArray bytes = variant.toByteArray();
            value( ValueForm::Variant, VByteArray, 0, bytes.constData(), static_cast<size_t>( bytes.size() ) );
            return;
          }
          case QMetaType::QDate:
            number( VDate, static_cast<qint64>( variant.toDate().toJulianDay() ) );
            return;
          default:
          {
            QByteArray bytes;
            QDataStream stream( &bytes, QIODevice::WriteOnly );
            stream.setVersion( QDataStream::Qt_5_15 );
            stream << variant;
            value( ValueForm::Variant, VStream, 0, bytes.constData(), static_cast<size_t>( bytes.size() ) );
            return;
          }
        }
      }

    private:
      //! A variant of a kind kept as the bytes of \a number.
      template <typename T> void number( VariantTag tag, T number )
      {
        value( ValueForm::Variant, tag, 0, &number, sizeof number );
      }

      std::vector<char> &mBytes;
  };

  /**
   * A key of \a size bytes at \a data for an index: a hash of 64 bits in which every bit
   * depends on every byte (MurmurHash64A), so that its top bits alone spread the keys evenly
   * over buckets, whatever the bytes have in common (points on a grid, one geometry many times).
   */
  inline quint64 keyOf( const char *data, int size )
  {
    const quint64 m = 0xc6a4a7935bd1e995ULL;
    const int r = 47;
    quint64 h = 0x9e3779b97f4a7c15ULL ^ ( static_cast<quint64>( size ) * m );
    const int whole = size & ~7;
    for ( int at = 0; at < whole; at += 8 )
    {
      quint64 k;
      std::memcpy( &k, data + at, sizeof k );
      k *= m;
      k ^= k >> r;
      k *= m;
      h ^= k;
      h *= m;
    }
    if ( size > whole )
    {
      quint64 rest = 0;
      std::memcpy( &rest, data + whole, static_cast<size_t>( size - whole ) );
      h ^= rest;
      h *= m;
    }
    h ^= h >> r;
    h *= m;
    h ^= h >> r;
    return h;
  }
}

//! The records kept, read one after the other in the order given.
class SkrWriteVerifier::KeptInOrder
{
  public:
    explicit KeptInOrder( const Kept &kept )
      : mKept( kept )
      , mAlong( Kept::ALONG )
    {}

    //! Reads the next record into \a row: false past the last, or where a record cannot be read.
    bool next( Given &row )
    {
      const char *data = nullptr;
      quint32 length = 0;
      qint64 after = 0;
      if ( mCount >= mKept.count() || !mKept.record( mOffset, mAlong, data, length, after ) || !row.read( data, length ) )
        return false;
      mOffset = after;
      ++mCount;
      return true;
    }

    //! Whether every record was read.
    bool atEnd() const { return mCount == mKept.count(); }

  private:
    const Kept &mKept;
    Kept::Window mAlong;
    qint64 mOffset = 0;
    qint64 mCount = 0;
};

#endif // SKRGIVENRECORDS_H
