#include "skrxmlutils.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QFile>
#include <QIODevice>
#include <QStringList>
#include <QXmlStreamReader>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace
{
  //! Bytes as whole megabytes, rounded up.
  qint64 megabytes( qint64 bytes )
  {
    return ( bytes + 1024 * 1024 - 1 ) / ( 1024 * 1024 );
  }

  //! False, with the message in \a errorMsg, when a document of \a size from outside is too large to be read.
  bool checkSize( qint64 size, QString *errorMsg )
  {
    if ( size <= SkrXmlUtils::maxSize() )
      return true;
    if ( errorMsg )
      *errorMsg = QCoreApplication::translate( "SkrXmlUtils", "The document is too large to be read (%1 MB; at most %2 MB are read from the network or another program)." )
                  .arg( megabytes( size ) ).arg( SkrXmlUtils::maxSize() / ( 1024 * 1024 ) );
    return false;
  }

  //! The value of the line \a key of /proc/meminfo in bytes; -1 when there is none.
  qint64 meminfoValue( const QByteArray &meminfo, const char *key )
  {
    for ( const QByteArray &line : meminfo.split( '\n' ) )
    {
      if ( !line.startsWith( key ) )
        continue;
      bool ok = false;
      const qint64 kilobytes = line.mid( static_cast<int>( qstrlen( key ) ) ).trimmed().split( ' ' ).value( 0 ).toLongLong( &ok );
      return ok ? kilobytes * 1024 : -1;
    }
    return -1;
  }

  void setError( const QString &message, qint64 line, qint64 column, QString *errorMsg, int *errorLine, int *errorColumn )
  {
    if ( errorMsg )
      *errorMsg = message;
    if ( errorLine )
      *errorLine = static_cast<int>( line );
    if ( errorColumn )
      *errorColumn = static_cast<int>( column );
  }

  //! What the DOM of a document will hold, as the measuring pass counts it.
  struct DomCount
  {
    qint64 elements = 0;
    //! Elements with at least one attribute: the first attribute brings the element's map of them.
    qint64 attributedElements = 0;
    qint64 attributes = 0;
    //! Texts (not those of blanks only, which the DOM drops), comments, processing instructions...
    qint64 otherNodes = 0;
    //! Of names, values and texts.
    qint64 characters = 0;

    /**
     * The bytes the DOM takes for what was counted, with a quarter more for what the program
     * makes of it. Each kind of node weighs what it takes in the toolkit's DOM (Qt 5.15, 64
     * bits; measured with the allocator's own count of the DOM of documents of a hundred
     * thousand nodes of each kind): an element 232 bytes, its first attribute 652 (with the
     * map of attributes), each further one 444, a text or other node 744, a character 5.4
     * (UTF-16, the reader's growing buffers). A project of a hundred thousand categories
     * took 1.55 GB for its DOM and 0.17 GB for its renderer.
     */
    qint64 bytes() const
    {
      const qint64 dom = elements * 240 + attributedElements * 660 + ( attributes - attributedElements ) * 450 + otherNodes * 750
                         + characters * 6;
      return dom + dom / 4;
    }
  };

  /**
   * Reads \a input with the stream reader to its end, refusing it when it nests too deeply
   * or the reader stops early, and counts what its DOM will hold into \a count; then, when
   * \a document is given, builds the DOM from the same kind of reader set up the same way,
   * as long as it fits into the memory the process may still take. QDomDocument's own parser
   * accepts documents the stream reader stops at (another XML version, a duplicate
   * attribute, an undeclared entity or prefix, a control character, an unknown encoding): a
   * measure taken by the one parser would say nothing of what the other builds.
   */
  template <typename Input>
  bool readDocument( QDomDocument *document, const Input &input, bool namespaceProcessing, QString *errorMsg, int *errorLine,
                     int *errorColumn, DomCount *counted = nullptr )
  {
    QXmlStreamReader reader( input );
    reader.setNamespaceProcessing( namespaceProcessing );
    int depth = 0;
    DomCount count;
    while ( !reader.atEnd() )
    {
      switch ( reader.readNext() )
      {
        case QXmlStreamReader::StartElement:
        {
          if ( ++depth > SkrXmlUtils::maxDepth() )
          {
            setError( QCoreApplication::translate( "SkrXmlUtils", "The document nests its elements more than %1 levels deep." )
                      .arg( SkrXmlUtils::maxDepth() ), reader.lineNumber(), reader.columnNumber(), errorMsg, errorLine, errorColumn );
            return false;
          }
          ++count.elements;
          count.characters += reader.qualifiedName().size() + reader.namespaceUri().size();
          const QXmlStreamAttributes attributes = reader.attributes();
          const QXmlStreamNamespaceDeclarations declarations = reader.namespaceDeclarations();
          const qint64 n = attributes.size() + declarations.size();
          if ( n > 0 )
            ++count.attributedElements;
          count.attributes += n;
          for ( const QXmlStreamAttribute &attribute : attributes )
            count.characters += attribute.qualifiedName().size() + attribute.value().size() + attribute.namespaceUri().size();
          for ( const QXmlStreamNamespaceDeclaration &declaration : declarations )
            count.characters += declaration.prefix().size() + declaration.namespaceUri().size() + 6;
          break;
        }
        case QXmlStreamReader::EndElement:
          --depth;
          break;
        case QXmlStreamReader::Characters:
          if ( reader.isWhitespace() && !reader.isCDATA() )
            break;
          ++count.otherNodes;
          count.characters += reader.text().size();
          break;
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
        case QXmlStreamReader::ProcessingInstruction:
          ++count.otherNodes;
          count.characters += reader.text().size() + reader.name().size() + reader.processingInstructionData().size()
                              + reader.processingInstructionTarget().size();
          break;
        default:
          break;
      }
    }
    if ( reader.hasError() )
    {
      setError( reader.errorString(), reader.lineNumber(), reader.columnNumber(), errorMsg, errorLine, errorColumn );
      return false;
    }
    if ( counted )
      *counted = count;
    if ( !document )
      return true;

    // the DOM is built only where it fits: it is not freed half-way should the memory run out
    const qint64 needed = count.bytes();
    const qint64 available = SkrXmlUtils::availableMemory();
    if ( available >= 0 && needed > available )
    {
      setError( QCoreApplication::translate( "SkrXmlUtils", "The document is too large to be read with the memory available now "
                                             "(its %1 elements, %2 attributes and %3 other nodes take about %4 MB; %5 MB are available)." )
                .arg( count.elements ).arg( count.attributes ).arg( count.otherNodes ).arg( megabytes( needed ) ).arg( megabytes( available ) ),
                0, 0, errorMsg, errorLine, errorColumn );
      return false;
    }
    QXmlStreamReader builder( input );
    builder.setNamespaceProcessing( namespaceProcessing );
    return document->setContent( &builder, namespaceProcessing, errorMsg, errorLine, errorColumn );
  }
}

qint64 SkrXmlUtils::availableMemory()
{
  qint64 available = -1;
  QFile file( QStringLiteral( "/proc/meminfo" ) );
  if ( file.open( QIODevice::ReadOnly ) )
  {
    // a sequential file: its size says nothing
    const QByteArray meminfo = file.read( 64 * 1024 );
    const qint64 free = meminfoValue( meminfo, "MemAvailable:" );
    if ( free >= 0 )
      available = free + std::max<qint64>( 0, meminfoValue( meminfo, "SwapFree:" ) );
  }
#if defined( Q_OS_UNIX ) && defined( _SC_AVPHYS_PAGES ) && defined( _SC_PAGESIZE )
  if ( available < 0 )
  {
    const long pages = ::sysconf( _SC_AVPHYS_PAGES );
    const long pageSize = ::sysconf( _SC_PAGESIZE );
    if ( pages > 0 && pageSize > 0 )
      available = qint64( pages ) * pageSize;
  }
#endif
#ifdef Q_OS_UNIX
  // a process under limits of its own gets no more than they leave, whatever the system has
  QFile status( QStringLiteral( "/proc/self/status" ) );
  const QByteArray held = status.open( QIODevice::ReadOnly ) ? status.read( 64 * 1024 ) : QByteArray();
  const struct
  {
    int resource;
    const char *key;
  } limits[] = { { RLIMIT_AS, "VmSize:" }, { RLIMIT_DATA, "VmData:" } };
  for ( const auto &limit : limits )
  {
    struct rlimit value;
    const qint64 used = meminfoValue( held, limit.key );
    if ( ::getrlimit( limit.resource, &value ) != 0 || value.rlim_cur == RLIM_INFINITY || used < 0 )
      continue;
    const qint64 left = std::max<qint64>( 0, static_cast<qint64>( value.rlim_cur ) - used );
    available = available < 0 ? left : std::min( available, left );
  }
#endif
  return available;
}

bool SkrXmlUtils::withinFileSize( qint64 size, QString *errorMsg )
{
  if ( size <= maxFileSize() )
    return true;
  if ( errorMsg )
    *errorMsg = QCoreApplication::translate( "SkrXmlUtils", "The document is too large to be read (%1 MB; at most %2 MB are read)." )
                .arg( megabytes( size ) ).arg( maxFileSize() / ( 1024 * 1024 ) );
  return false;
}

bool SkrXmlUtils::fitsInMemory( qint64 size, QString *errorMsg )
{
  if ( !withinFileSize( size, errorMsg ) )
    return false;
  // the bytes, and their text in the DOM: the least the document takes
  const qint64 needed = size * 3;
  const qint64 available = availableMemory();
  if ( available >= 0 && needed > available )
  {
    if ( errorMsg )
      *errorMsg = QCoreApplication::translate( "SkrXmlUtils", "The document is too large to be read with the memory available now "
                  "(%1 MB take at least %2 MB of memory; %3 MB are available)." )
                  .arg( megabytes( size ) ).arg( megabytes( needed ) ).arg( megabytes( available ) );
    return false;
  }
  return true;
}

bool SkrXmlUtils::check( const QByteArray &data, bool namespaceProcessing, QString *errorMsg, int *errorLine, int *errorColumn )
{
  return readDocument( nullptr, data, namespaceProcessing, errorMsg, errorLine, errorColumn );
}

qint64 SkrXmlUtils::domMemory( const QByteArray &data, bool namespaceProcessing )
{
  DomCount count;
  if ( !readDocument( nullptr, data, namespaceProcessing, nullptr, nullptr, nullptr, &count ) )
    return -1;
  return count.bytes();
}

namespace
{
  //! Reads \a input into \a document when \a sizeOk; clears the document otherwise or on failure.
  template <typename Input>
  bool readChecked( bool sizeOk, QDomDocument &document, const Input &input, bool namespaceProcessing,
                    QString *errorMsg, int *errorLine, int *errorColumn )
  {
    if ( !sizeOk || !readDocument( &document, input, namespaceProcessing, errorMsg, errorLine, errorColumn ) )
    {
      document.clear();
      return false;
    }
    return true;
  }
}

bool SkrXmlUtils::setContent( QDomDocument &document, const QByteArray &data, bool namespaceProcessing,
                              QString *errorMsg, int *errorLine, int *errorColumn )
{
  return readChecked( checkSize( data.size(), errorMsg ), document, data, namespaceProcessing, errorMsg, errorLine, errorColumn );
}

bool SkrXmlUtils::setContent( QDomDocument &document, const QString &text, bool namespaceProcessing,
                              QString *errorMsg, int *errorLine, int *errorColumn )
{
  return readChecked( checkSize( text.size(), errorMsg ), document, text, namespaceProcessing, errorMsg, errorLine, errorColumn );
}

bool SkrXmlUtils::setLocalContent( QDomDocument &document, const QString &text, bool namespaceProcessing,
                                   QString *errorMsg, int *errorLine, int *errorColumn )
{
  // as large as the same document in UTF-8 at least
  return readChecked( fitsInMemory( text.size(), errorMsg ), document, text, namespaceProcessing, errorMsg, errorLine, errorColumn );
}

bool SkrXmlUtils::setContent( QDomDocument &document, QIODevice *device, bool namespaceProcessing,
                              QString *errorMsg, int *errorLine, int *errorColumn )
{
  if ( !device || ( !device->isOpen() && !device->open( QIODevice::ReadOnly ) ) )
  {
    if ( errorMsg )
      *errorMsg = QCoreApplication::translate( "SkrXmlUtils", "The document cannot be read." );
    document.clear();
    return false;
  }
  // a stream only as far as the limit of documents from outside
  if ( device->isSequential() )
    return setContent( document, device->read( SkrXmlUtils::maxSize() + 1 ), namespaceProcessing, errorMsg, errorLine, errorColumn );

  // a file is not read at all when it is too large
  const qint64 size = device->size() - device->pos();
  if ( !fitsInMemory( size, errorMsg ) )
  {
    document.clear();
    return false;
  }
  // no more than was measured, should the file grow meanwhile
  const QByteArray data = device->read( size );
  if ( data.size() < size && !device->atEnd() )
  {
    if ( errorMsg )
      *errorMsg = QCoreApplication::translate( "SkrXmlUtils", "The document cannot be read: %1" ).arg( device->errorString() );
    document.clear();
    return false;
  }
  return readChecked( true, document, data, namespaceProcessing, errorMsg, errorLine, errorColumn );
}

int SkrXmlUtils::unwritableAt( const QString &text )
{
  for ( int i = 0; i < text.size(); ++i )
  {
    const ushort c = text.at( i ).unicode();
    if ( ( c >= 0x20 && c < 0xd800 ) || c == 0x9 || c == 0xa || c == 0xd || ( c >= 0xe000 && c <= 0xfffd ) )
      continue;
    if ( QChar::isHighSurrogate( c ) && i + 1 < text.size() && text.at( i + 1 ).isLowSurrogate() )
    {
      ++i;
      continue;
    }
    return i;
  }
  return -1;
}

namespace
{
  //! \a text for a message: at most 80 characters, what cannot be shown as an escape.
  QString shownText( const QString &text )
  {
    QString shown;
    for ( int i = 0; i < text.size() && i < 80; ++i )
    {
      const QChar c = text.at( i );
      if ( c.unicode() < 0x20 || c.unicode() == 0x7f || c.unicode() >= 0xfffe || c.isSurrogate() )
        shown += QStringLiteral( "\\u%1" ).arg( c.unicode(), 4, 16, QLatin1Char( '0' ) );
      else
        shown += c;
    }
    if ( text.size() > 80 )
      shown += QChar( 0x2026 );
    return shown;
  }

  //! The names of the elements from the root down to \a node, as "a/b/c".
  QString elementPath( QDomNode node )
  {
    QStringList names;
    for ( ; !node.isNull() && !node.isDocument(); node = node.parentNode() )
    {
      if ( node.isElement() )
        names.prepend( shownText( node.nodeName() ) );
    }
    return names.join( QLatin1Char( '/' ) );
  }

  //! False, with the message, when \a text of \a node holds a character XML cannot hold.
  bool writableText( const QString &text, const QDomNode &node, QString *errorMsg )
  {
    const int at = SkrXmlUtils::unwritableAt( text );
    if ( at < 0 )
      return true;
    if ( errorMsg )
      *errorMsg = QCoreApplication::translate( "SkrXmlUtils", "The text \"%1\" in %2 holds the character U+%3, which an XML file cannot hold." )
                  .arg( shownText( text ), elementPath( node ) ).arg( text.at( at ).unicode(), 4, 16, QLatin1Char( '0' ) );
    return false;
  }
}

QByteArray SkrXmlUtils::savedBytes( const QDomDocument &document, int indent, QString *errorMsg )
{
  // depth first, by the links of the nodes: the walk keeps no stack of its own
  int depth = 0;
  QDomNode node = document.firstChild();
  while ( !node.isNull() )
  {
    if ( node.isElement() )
    {
      if ( depth + 1 > maxDepth() )
      {
        if ( errorMsg )
          *errorMsg = QCoreApplication::translate( "SkrXmlUtils", "The document nests its elements more than %1 levels deep at %2." )
                      .arg( maxDepth() ).arg( elementPath( node.parentNode() ) );
        return QByteArray();
      }
      if ( !writableText( node.nodeName(), node, errorMsg ) )
        return QByteArray();
      const QDomNamedNodeMap attributes = node.attributes();
      for ( int i = 0; i < attributes.count(); ++i )
      {
        const QDomNode attribute = attributes.item( i );
        if ( !writableText( attribute.nodeName(), node, errorMsg ) || !writableText( attribute.nodeValue(), node, errorMsg ) )
          return QByteArray();
      }
    }
    else if ( !writableText( node.nodeValue(), node.parentNode(), errorMsg ) || !writableText( node.nodeName(), node.parentNode(), errorMsg ) )
    {
      return QByteArray();
    }

    if ( node.isElement() && node.hasChildNodes() )
    {
      ++depth;
      node = node.firstChild();
      continue;
    }
    while ( !node.isNull() && node.nextSibling().isNull() )
    {
      node = node.parentNode();
      if ( node.isNull() || node.isDocument() )
      {
        node = QDomNode();
        break;
      }
      --depth;
    }
    if ( !node.isNull() )
      node = node.nextSibling();
  }

  const QByteArray bytes = document.toByteArray( indent );
  if ( !withinFileSize( bytes.size(), errorMsg ) )
    return QByteArray();
  QString readError;
  int line = 0, column = 0;
  if ( !check( bytes, false, &readError, &line, &column ) )
  {
    if ( errorMsg )
      *errorMsg = QCoreApplication::translate( "SkrXmlUtils", "The document would not read back: %1 at line %2 column %3" ).arg( readError ).arg( line ).arg( column );
    return QByteArray();
  }
  return bytes;
}

QString SkrXmlUtils::localName( const QDomElement &element )
{
  const QString local = element.localName();
  if ( !local.isEmpty() )
    return local;
  const QString tag = element.tagName();
  const int colon = tag.indexOf( ':' );
  return colon >= 0 ? tag.mid( colon + 1 ) : tag;
}

QDomElement SkrXmlUtils::childElement( const QDomNode &parent, const QString &name )
{
  for ( QDomElement child = parent.firstChildElement(); !child.isNull(); child = child.nextSiblingElement() )
  {
    if ( localName( child ) == name )
      return child;
  }
  return QDomElement();
}

QList<QDomElement> SkrXmlUtils::childElements( const QDomNode &parent, const QString &name )
{
  QList<QDomElement> children;
  for ( QDomElement child = parent.firstChildElement(); !child.isNull(); child = child.nextSiblingElement() )
  {
    if ( localName( child ) == name )
      children << child;
  }
  return children;
}

QString SkrXmlUtils::childText( const QDomNode &parent, const QString &name )
{
  return childElement( parent, name ).text().trimmed();
}
