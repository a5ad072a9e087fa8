#include "skrlocalfile.h"

#include "skrpictureplace.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace
{
  QString localTr( const char *text )
  {
    return QCoreApplication::translate( "SkrLocalFile", text );
  }

  QString megabytes( qint64 bytes )
  {
    return QString::number( static_cast<double>( bytes ) / ( 1024.0 * 1024.0 ), 'g', 4 );
  }

  QString notRegular( const QString &path )
  {
    return localTr( "%1 is not a regular file (a folder, named pipe, device or socket) and is not read." ).arg( path );
  }

  QString tooLarge( const QString &path, qint64 maxSize )
  {
    return localTr( "%1 is larger than %2 MB and is not read." ).arg( path, megabytes( maxSize ) );
  }

  QString systemError( const QString &path, int error )
  {
    return localTr( "%1 cannot be read: %2" ).arg( path, QString::fromLocal8Bit( std::strerror( error ) ) );
  }

  void setError( QString *error, const QString &message )
  {
    if ( error )
      *error = message;
  }

  //! A resource of the toolkit, which lives in the program's memory.
  bool readResource( const QString &path, QByteArray &data, QString *error, qint64 maxSize )
  {
    QFile file( path );
    if ( !file.open( QIODevice::ReadOnly ) )
    {
      setError( error, localTr( "%1 cannot be read: %2" ).arg( path, file.errorString() ) );
      return false;
    }
    if ( file.size() > maxSize )
    {
      setError( error, tooLarge( path, maxSize ) );
      return false;
    }
    data = file.readAll();
    return true;
  }

  class Descriptor
  {
    public:
      explicit Descriptor( int fd ) : mFd( fd ) {}
      ~Descriptor()
      {
        if ( mFd >= 0 )
          ::close( mFd );
      }
      int fd() const { return mFd; }
      //! The descriptor, no longer closed here.
      int release()
      {
        const int fd = mFd;
        mFd = -1;
        return fd;
      }
      Descriptor( const Descriptor & ) = delete;
      Descriptor &operator=( const Descriptor & ) = delete;
    private:
      int mFd = -1;
  };

  // --- SVG drawings -----------------------------------------------------------------------

  //! What reading the pictures of one SVG drawing may still take.
  struct SvgBudget
  {
    //! Bytes that may still be read or written into the drawings.
    qint64 bytes = SkrLocalFile::maxSize();
    //! Files that may still be read for references (a drawing may name the same file again and again).
    int files = 4096;
    //! SVG drawings that may still be put inside the drawing (one that names itself twice doubles them at each level).
    int drawings = SkrLocalFile::maxNestedSvgDrawings();
  };

  bool isGzip( const QByteArray &data )
  {
    return data.size() >= 2 && static_cast<unsigned char>( data.at( 0 ) ) == 0x1f && static_cast<unsigned char>( data.at( 1 ) ) == 0x8b;
  }

  //! The gzip stream \a data uncompressed into \a out, at most \a limit bytes of it.
  bool inflateGzip( const QByteArray &data, qint64 limit, QByteArray &out, QString *error )
  {
    z_stream stream {};
    if ( inflateInit2( &stream, 16 + MAX_WBITS ) != Z_OK )
    {
      setError( error, localTr( "The compressed SVG drawing cannot be uncompressed." ) );
      return false;
    }
    stream.next_in = reinterpret_cast<Bytef *>( const_cast<char *>( data.constData() ) );
    stream.avail_in = static_cast<uInt>( data.size() );
    out.clear();
    char chunk[65536];
    int status = Z_OK;
    while ( status == Z_OK )
    {
      stream.next_out = reinterpret_cast<Bytef *>( chunk );
      stream.avail_out = sizeof chunk;
      status = inflate( &stream, Z_NO_FLUSH );
      if ( status != Z_OK && status != Z_STREAM_END )
        break;
      const qint64 produced = static_cast<qint64>( sizeof chunk - stream.avail_out );
      if ( out.size() + produced > limit )
      {
        inflateEnd( &stream );
        setError( error, localTr( "The compressed SVG drawing is larger than %1 MB uncompressed." ).arg( megabytes( limit ) ) );
        return false;
      }
      out.append( chunk, static_cast<int>( produced ) );
      if ( status == Z_OK && produced == 0 && stream.avail_in == 0 )
        break; // truncated: nothing more comes
    }
    inflateEnd( &stream );
    if ( status != Z_STREAM_END )
    {
      setError( error, localTr( "The compressed SVG drawing is damaged." ) );
      return false;
    }
    return true;
  }

  QByteArray resolveSvg( const QByteArray &data, const QString &folder, const SkrPicturePlace &place, int depth, SvgBudget &budget, QString *error,
                         QStringList *skipped );

  /**
   * The "data:" address of the picture \a reference names, read as the SVG renderer reads
   * it (see SkrLocalFile::selfContainedSvg()) when \a place allows it; empty, with the
   * reason in \a why, when it is left out.
   */
  QString inlinePicture( const QString &reference, const QString &folder, const SkrPicturePlace &place, int depth, SvgBudget &budget, QString &why,
                         QStringList *skipped )
  {
    const QString value = reference.trimmed();
    QByteArray bytes;
    QString origin; // the folder of a referenced file: the references of a drawing in it start there
    if ( value.startsWith( QLatin1String( "data" ) ) )
    {
      // the renderer takes every reference that starts so as data: the base64 text after the last "base64,"
      const int at = value.lastIndexOf( QLatin1String( "base64," ) );
      if ( at < 0 )
      {
        why = localTr( "inline data not in base64" );
        return QString();
      }
      bytes = QByteArray::fromBase64( value.mid( at + 7 ).toLatin1() );
    }
    else
    {
      QString path;
      if ( !QUrl( value ).isRelative() )
        why = localTr( "not a file name" );
      else if ( !folder.isEmpty() )
        path = QDir( folder ).absoluteFilePath( value );
      else if ( QDir::isAbsolutePath( value ) )
        path = value;
      else
        why = localTr( "a relative name in a drawing that is not in a file" );
      if ( path.isEmpty() )
        return QString();
      if ( budget.files <= 0 )
      {
        why = localTr( "the drawing references too many files" );
        return QString();
      }
      --budget.files;
      // the file the name reaches, where the drawing may read: a link or "../" does not lead out
      QString file;
      if ( !place.allows( path, &file, &why ) || !SkrLocalFile::read( file, bytes, &why, std::min( budget.bytes, SkrLocalFile::maxSize() ) ) )
        return QString();
      origin = QFileInfo( file ).path();
    }
    budget.bytes -= bytes.size();

    if ( SkrLocalFile::isSvg( bytes ) )
    {
      // the SVG image reader draws it with the same renderer: its own references are resolved first
      if ( depth >= SkrLocalFile::maxSvgNesting() || budget.drawings <= 0 )
      {
        why = localTr( "SVG drawings nested more than %1 deep or more than %2 in all" ).arg( SkrLocalFile::maxSvgNesting() ).arg( SkrLocalFile::maxNestedSvgDrawings() );
        return QString();
      }
      --budget.drawings;
      const QByteArray svg = resolveSvg( bytes, origin, place, depth + 1, budget, &why, skipped );
      if ( svg.isEmpty() )
        return QString();
      budget.bytes -= svg.size() / 3 * 4;
      return QStringLiteral( "data:image/svg+xml;base64," ) + QString::fromLatin1( svg.toBase64() );
    }
    // the renderer decodes the picture whole each time it reads the drawing: judged by its
    // size and by the size its header gives, before anything is decoded
    if ( bytes.size() > SkrLocalFile::maxEmbeddedPictureSize() )
    {
      why = localTr( "a picture of %1 MB, more than %2 MB" ).arg( megabytes( bytes.size() ), megabytes( SkrLocalFile::maxEmbeddedPictureSize() ) );
      return QString();
    }
    QBuffer buffer( &bytes );
    buffer.open( QIODevice::ReadOnly );
    QImageReader reader( &buffer );
    const QByteArray format = reader.format();
    if ( format.isEmpty() )
    {
      why = localTr( "not a picture" );
      return QString();
    }
    const QSize size = reader.size();
    if ( !size.isValid() )
    {
      why = localTr( "a picture whose header does not tell its size" );
      return QString();
    }
    if ( static_cast<qint64>( size.width() ) * size.height() > SkrLocalFile::maxEmbeddedPicturePixels() )
    {
      why = localTr( "a picture of %1 x %2 pixels, more than the %3 pixels allowed" )
            .arg( size.width() ).arg( size.height() ).arg( SkrLocalFile::maxEmbeddedPicturePixels() );
      return QString();
    }
    budget.bytes -= bytes.size() / 3 * 4;
    return QStringLiteral( "data:image/%1;base64," ).arg( QString::fromLatin1( format ) ) + QString::fromLatin1( bytes.toBase64() );
  }

  //! Whether the start element \a reader is at draws a picture it references, as the SVG renderer takes it.
  bool isPictureElement( const QXmlStreamReader &reader )
  {
    return reader.name() == QLatin1String( "image" );
  }

  bool isReference( const QXmlStreamAttribute &attribute )
  {
    return attribute.name() == QLatin1String( "href" );
  }

  void copyStartElement( QXmlStreamWriter &writer, const QXmlStreamReader &reader, const QXmlStreamAttributes &attributes )
  {
    writer.writeStartElement( reader.qualifiedName().toString() );
    const QXmlStreamNamespaceDeclarations declarations = reader.namespaceDeclarations();
    for ( const QXmlStreamNamespaceDeclaration &declaration : declarations )
    {
      const QString name = declaration.prefix().isEmpty() ? QStringLiteral( "xmlns" ) : QStringLiteral( "xmlns:" ) + declaration.prefix().toString();
      writer.writeAttribute( name, declaration.namespaceUri().toString() );
    }
    for ( const QXmlStreamAttribute &attribute : attributes )
    {
      // values the document type gives come again from it
      if ( !attribute.isDefault() )
        writer.writeAttribute( attribute.qualifiedName().toString(), attribute.value().toString() );
    }
  }

  QString xmlError( const QXmlStreamReader &reader )
  {
    return localTr( "The SVG drawing is not an XML document: %1 at line %2, column %3." )
           .arg( reader.errorString() ).arg( reader.lineNumber() ).arg( reader.columnNumber() );
  }

  QByteArray resolveSvg( const QByteArray &data, const QString &folder, const SkrPicturePlace &place, int depth, SvgBudget &budget, QString *error,
                         QStringList *skipped )
  {
    QByteArray document = data;
    if ( isGzip( data ) && !inflateGzip( data, std::max<qint64>( 0, std::min( budget.bytes, SkrLocalFile::maxSize() ) ), document, error ) )
      return QByteArray();
    budget.bytes -= document.size() - data.size();

    // does it reference pictures or style sheets at all? (entities may write elements: the
    // document is read, not searched)
    bool references = false;
    {
      QXmlStreamReader reader( document );
      while ( !reader.atEnd() && !references )
      {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if ( token == QXmlStreamReader::StartElement && isPictureElement( reader ) )
        {
          const QXmlStreamAttributes attributes = reader.attributes();
          references = std::any_of( attributes.begin(), attributes.end(), isReference );
        }
        else if ( token == QXmlStreamReader::ProcessingInstruction )
        {
          references = true;
        }
      }
      if ( !references && reader.hasError() )
      {
        // the renderer reads no drawing from it either
        setError( error, xmlError( reader ) );
        return QByteArray();
      }
    }
    if ( !references )
      return document;
    // where the references may be read, found only for a drawing that has them (a drawing
    // nested in another keeps the place of the outermost: a confined place stays itself)
    const SkrPicturePlace referencesPlace = place.forReferencesIn( folder );

    QByteArray out;
    QXmlStreamWriter writer( &out );
    QXmlStreamReader reader( document );
    while ( !reader.atEnd() )
    {
      switch ( reader.readNext() )
      {
        case QXmlStreamReader::StartDocument:
          if ( reader.isStandaloneDocument() )
            writer.writeStartDocument( reader.documentVersion().isEmpty() ? QStringLiteral( "1.0" ) : reader.documentVersion().toString(), true );
          else
            writer.writeStartDocument( reader.documentVersion().isEmpty() ? QStringLiteral( "1.0" ) : reader.documentVersion().toString() );
          break;
        case QXmlStreamReader::EndDocument:
          writer.writeEndDocument();
          break;
        case QXmlStreamReader::StartElement:
        {
          QXmlStreamAttributes attributes = reader.attributes();
          if ( isPictureElement( reader ) )
          {
            QXmlStreamAttributes inlined;
            bool keep = true;
            for ( const QXmlStreamAttribute &attribute : qAsConst( attributes ) )
            {
              // (a reference the document type gives by default is one too: it is written out in full)
              if ( !isReference( attribute ) )
              {
                inlined.append( attribute );
                continue;
              }
              QString why;
              const QString address = inlinePicture( attribute.value().toString(), folder, referencesPlace, depth, budget, why, skipped );
              if ( address.isEmpty() )
              {
                const QString shown = attribute.value().startsWith( QLatin1String( "data" ) ) ? attribute.value().left( 32 ).toString() + QStringLiteral( "..." )
                                      : attribute.value().left( 512 ).toString();
                if ( skipped )
                  skipped->append( localTr( "the picture %1 it references is left out: %2" ).arg( shown, why ) );
                keep = false;
                break;
              }
              inlined.append( attribute.qualifiedName().toString(), address );
            }
            if ( !keep )
            {
              // the element goes with what it holds: the renderer would draw nothing for it
              reader.skipCurrentElement();
              break;
            }
            attributes = inlined;
          }
          copyStartElement( writer, reader, attributes );
          break;
        }
        case QXmlStreamReader::EndElement:
          writer.writeEndElement();
          break;
        case QXmlStreamReader::Characters:
          if ( reader.isCDATA() )
            writer.writeCDATA( reader.text().toString() );
          else
            writer.writeCharacters( reader.text().toString() );
          break;
        case QXmlStreamReader::Comment:
          writer.writeComment( reader.text().toString() );
          break;
        case QXmlStreamReader::DTD:
          writer.writeDTD( reader.text().toString() );
          break;
        case QXmlStreamReader::EntityReference:
          writer.writeEntityReference( reader.name().toString() );
          break;
        case QXmlStreamReader::ProcessingInstruction:
          // the renderer reads the style sheet an "xml-stylesheet" instruction names by
          // itself, from any file; no instruction draws anything else
          if ( skipped && reader.processingInstructionTarget() == QLatin1String( "xml-stylesheet" ) )
            skipped->append( localTr( "the style sheet it names (%1) is left out" ).arg( reader.processingInstructionData().left( 512 ).toString().trimmed() ) );
          break;
        case QXmlStreamReader::NoToken:
        case QXmlStreamReader::Invalid:
          break;
      }
      if ( budget.bytes < 0 || out.size() > SkrLocalFile::maxSize() )
      {
        setError( error, localTr( "The SVG drawing with the pictures it references is larger than %1 MB." ).arg( megabytes( SkrLocalFile::maxSize() ) ) );
        return QByteArray();
      }
    }
    if ( reader.hasError() )
    {
      setError( error, xmlError( reader ) );
      return QByteArray();
    }
    return out;
  }
}

namespace
{
  //! The folder the references of a drawing in the file \a path start from.
  QString fileFolder( const QString &path )
  {
    return path.startsWith( QLatin1Char( ':' ) ) ? QFileInfo( path ).path() : QFileInfo( path ).absolutePath();
  }

  /**
   * Reads the file \a path where \a place allows it; \a folder is set to the folder of the
   * file read, where the references of a drawing in it start.
   */
  bool readPlaced( const QString &path, const SkrPicturePlace &place, QByteArray &data, QString &folder, QString *error )
  {
    QString file;
    data.clear();
    if ( !place.allows( path, &file, error ) || !SkrLocalFile::read( file, data, error ) )
      return false;
    folder = fileFolder( file );
    return true;
  }

  /**
   * The picture in \a data. An SVG drawing is drawn at its own size, as the toolkit's image
   * reader draws it, once the pictures it references (from \a folder, where \a place allows)
   * are written into it.
   */
  QImage pictureFrom( const QByteArray &data, const QString &folder, const SkrPicturePlace &place, QString *error, bool autoTransform )
  {
    QByteArray bytes = data;
    QByteArray format;
    {
      QBuffer buffer( &bytes );
      buffer.open( QIODevice::ReadOnly );
      // the format by the contents alone: a name's suffix says nothing here
      format = QImageReader( &buffer ).format();
    }
    if ( format.startsWith( "svg" ) || isGzip( data ) )
    {
      // the SVG image reader would read the files the drawing references by itself
      QStringList skipped;
      bytes = SkrLocalFile::selfContainedSvg( data, folder, error, &skipped, place );
      if ( bytes.isEmpty() )
        return QImage();
      format = "svg";
    }
    else if ( format.isEmpty() )
    {
      setError( error, localTr( "The data is no picture of a format that can be read." ) );
      return QImage();
    }
    QBuffer buffer( &bytes );
    buffer.open( QIODevice::ReadOnly );
    QImageReader reader( &buffer, format );
    reader.setAutoTransform( autoTransform );
    QImage image;
    if ( !reader.read( &image ) )
    {
      setError( error, localTr( "The picture cannot be read: %1" ).arg( reader.errorString() ) );
      return QImage();
    }
    return image;
  }
}

namespace
{
  /**
   * Opens the file \a path for reading as SkrLocalFile::read() does (looked at, opened without
   * waiting, judged by what the descriptor is): the descriptor in \a fd (owned by the caller)
   * and the size in \a size, or false with the reason in \a error. A file larger than
   * \a maxSize (when not negative) is not opened.
   */
  bool openRegular( const QString &path, int &fd, qint64 &size, QString *error, qint64 maxSize )
  {
    fd = -1;
    if ( path.isEmpty() )
    {
      setError( error, localTr( "No file is named." ) );
      return false;
    }
    const QByteArray name = QFile::encodeName( path );
    // looked at before it is opened: opening some devices does something by itself
    struct stat named;
    if ( ::stat( name.constData(), &named ) != 0 )
    {
      setError( error, systemError( path, errno ) );
      return false;
    }
    if ( !S_ISREG( named.st_mode ) )
    {
      setError( error, notRegular( path ) );
      return false;
    }
    if ( maxSize >= 0 && named.st_size > maxSize )
    {
      setError( error, tooLarge( path, maxSize ) );
      return false;
    }

    // opened without waiting for a writer, should the name stand for a pipe by now
    int opened = -1;
    do
      opened = ::open( name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY );
    while ( opened < 0 && errno == EINTR );
    if ( opened < 0 )
    {
      setError( error, systemError( path, errno ) );
      return false;
    }
    Descriptor file( opened );
    struct stat status;
    if ( ::fstat( opened, &status ) != 0 )
    {
      setError( error, systemError( path, errno ) );
      return false;
    }
    if ( !S_ISREG( status.st_mode ) || status.st_dev != named.st_dev || status.st_ino != named.st_ino )
    {
      setError( error, notRegular( path ) );
      return false;
    }
    if ( maxSize >= 0 && status.st_size > maxSize )
    {
      setError( error, tooLarge( path, maxSize ) );
      return false;
    }
    // reads block again (a regular file never waits for a writer)
    const int flags = ::fcntl( opened, F_GETFL );
    if ( flags >= 0 )
      ::fcntl( opened, F_SETFL, flags & ~O_NONBLOCK );
    fd = file.release();
    size = static_cast<qint64>( status.st_size );
    return true;
  }

  /**
   * Reads \a fd (the file \a path) from where it is to its end, \a most bytes at the most,
   * into \a content: room for the \a expected bytes it held as it was opened, more should it
   * have grown. False, the reason said, where it cannot be read.
   */
  bool readDescriptor( int fd, const QString &path, qint64 expected, qint64 most, QByteArray &content, QString *error )
  {
    content = QByteArray( static_cast<int>( std::min<qint64>( most, std::max<qint64>( expected, 0 ) + 1 ) ), Qt::Uninitialized );
    qint64 done = 0;
    while ( done < most )
    {
      if ( done == content.size() )
        content.resize( static_cast<int>( std::min<qint64>( most, 2 * done + 65536 ) ) );
      const ssize_t got = ::read( fd, content.data() + done, static_cast<size_t>( content.size() - done ) );
      if ( got < 0 && errno == EINTR )
        continue;
      if ( got < 0 )
      {
        setError( error, systemError( path, errno ) );
        content.clear();
        return false;
      }
      if ( got == 0 )
        break;
      done += got;
    }
    content.truncate( static_cast<int>( done ) );
    return true;
  }

  //! The place rule of the data sources that sidecars are read for (SkrLocalFile::setSidecarRule()).
  std::atomic<SkrLocalFile::SidecarRule> sSidecarRule { nullptr };

  //! The file \a path reaches where the rule in force lets a sidecar be read, in \a file.
  bool sidecarAllowed( const QString &path, QString &file, QString *error )
  {
    const SkrLocalFile::SidecarRule rule = sSidecarRule.load();
    if ( !rule )
    {
      setError( error, localTr( "%1 is read only for a data source, and no data source is being read." ).arg( path ) );
      return false;
    }
    QString reason;
    if ( !rule( path, &file, &reason ) )
    {
      setError( error, reason );
      return false;
    }
    return true;
  }
}

bool SkrLocalFile::read( const QString &path, QByteArray &data, QString *error, qint64 maxSize )
{
  data.clear();
  if ( path.startsWith( QLatin1Char( ':' ) ) )
    return readResource( path, data, error, maxSize );

  int fd = -1;
  qint64 size = 0;
  if ( !openRegular( path, fd, size, error, maxSize ) )
    return false;
  const Descriptor file( fd );
  // to its end, which may have moved since: never beyond the bound (a byte past it says the
  // file is larger)
  const qint64 bound = std::min<qint64>( std::max<qint64>( maxSize, 0 ), std::numeric_limits<int>::max() - 1 );
  QByteArray content;
  if ( !readDescriptor( fd, path, size, bound + 1, content, error ) )
    return false;
  if ( content.size() > bound )
  {
    setError( error, tooLarge( path, maxSize ) );
    return false;
  }
  data = content;
  return true;
}

bool SkrLocalFile::open( const QString &path, QFile &file, QString *error )
{
  if ( file.isOpen() )
    file.close();
  if ( path.startsWith( QLatin1Char( ':' ) ) )
  {
    file.setFileName( path );
    if ( file.open( QIODevice::ReadOnly ) )
      return true;
    setError( error, localTr( "%1 cannot be read: %2" ).arg( path, file.errorString() ) );
    return false;
  }
  int fd = -1;
  qint64 size = 0;
  if ( !openRegular( path, fd, size, error, -1 ) )
    return false;
  // the name is kept for messages; the file read is the one looked at
  file.setFileName( path );
  if ( !file.open( fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle ) )
  {
    ::close( fd );
    setError( error, localTr( "%1 cannot be read: %2" ).arg( path, file.errorString() ) );
    return false;
  }
  return true;
}

bool SkrLocalFile::readHead( const QString &path, qint64 length, QByteArray &head, QString *error, qint64 *size )
{
  head.clear();
  if ( path.startsWith( QLatin1Char( ':' ) ) )
  {
    QFile file;
    if ( !open( path, file, error ) )
      return false;
    if ( size )
      *size = file.size();
    head = file.read( std::max<qint64>( 0, length ) );
    return file.error() == QFileDevice::NoError;
  }
  int fd = -1;
  qint64 fileSize = 0;
  if ( !openRegular( path, fd, fileSize, error, -1 ) )
    return false;
  const Descriptor file( fd );
  if ( size )
    *size = fileSize;
  // its first bytes, as far as it reaches now
  QByteArray content;
  if ( !readDescriptor( fd, path, fileSize, std::min<qint64>( std::max<qint64>( 0, length ), std::numeric_limits<int>::max() ), content, error ) )
    return false;
  head = content;
  return true;
}

void SkrLocalFile::setSidecarRule( SidecarRule rule )
{
  sSidecarRule.store( rule );
}

bool SkrLocalFile::openSidecar( const QString &path, QFile &file, QString *error )
{
  QString reached;
  return sidecarAllowed( path, reached, error ) && open( reached, file, error );
}

bool SkrLocalFile::readSidecar( const QString &path, QByteArray &data, QString *error, qint64 maxSize )
{
  data.clear();
  QString reached;
  return sidecarAllowed( path, reached, error ) && read( reached, data, error, maxSize );
}

bool SkrLocalFile::readSidecarHead( const QString &path, qint64 length, QByteArray &head, QString *error, qint64 *size )
{
  head.clear();
  QString reached;
  return sidecarAllowed( path, reached, error ) && readHead( reached, length, head, error, size );
}

QImage SkrLocalFile::imageFromData( const QByteArray &data, QString *error, bool autoTransform, const SkrPicturePlace &place )
{
  return pictureFrom( data, QString(), place, error, autoTransform );
}

QImage SkrLocalFile::readImage( const QString &path, QString *error, bool autoTransform, const SkrPicturePlace &place )
{
  QByteArray data;
  QString folder;
  if ( !readPlaced( path, place, data, folder, error ) )
    return QImage();
  QString why;
  const QImage image = pictureFrom( data, folder, place, &why, autoTransform );
  if ( image.isNull() )
    setError( error, QStringLiteral( "%1: %2" ).arg( path, why ) );
  return image;
}

bool SkrLocalFile::isSvg( const QByteArray &data )
{
  if ( isGzip( data ) )
    return true;
  QByteArray bytes = data;
  QBuffer buffer( &bytes );
  buffer.open( QIODevice::ReadOnly );
  return QImageReader( &buffer ).format().startsWith( "svg" );
}

QByteArray SkrLocalFile::selfContainedSvg( const QByteArray &data, const QString &folder, QString *error, QStringList *skipped, const SkrPicturePlace &place )
{
  SvgBudget budget;
  budget.bytes -= data.size();
  return resolveSvg( data, folder, place, 0, budget, error, skipped );
}

QByteArray SkrLocalFile::readSvg( const QString &path, QString *error, QStringList *skipped, const SkrPicturePlace &place )
{
  QByteArray data;
  QString folder;
  if ( !readPlaced( path, place, data, folder, error ) )
    return QByteArray();
  QString why;
  const QByteArray svg = selfContainedSvg( data, folder, &why, skipped, place );
  if ( svg.isEmpty() )
    setError( error, QStringLiteral( "%1: %2" ).arg( path, why ) );
  return svg;
}
