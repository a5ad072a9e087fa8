#include "skrrichtext.h"

#include "skrlocalfile.h"
#include "skrlogger.h"
#include "skrpictureplace.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QUrl>

#include <utility>
#include <vector>

namespace
{
  //! How deeply the frames below \a root nest (tables are frames), without recursion.
  int frameDepth( QTextFrame *root )
  {
    int deepest = 0;
    std::vector<std::pair<QTextFrame *, int>> pending { { root, 0 } };
    while ( !pending.empty() )
    {
      const std::pair<QTextFrame *, int> item = pending.back();
      pending.pop_back();
      deepest = std::max( deepest, item.second );
      if ( deepest > SkrRichText::maxTableDepth() )
        break;
      for ( QTextFrame *child : item.first->childFrames() )
        pending.emplace_back( child, item.second + 1 );
    }
    return deepest;
  }

  //! The elements the reader of the markup places by rules of their own.
  enum class Element
  {
    Other,
    Empty, //!< never has children (img, br, hr, meta)
    P,
    Li,
    Table,
    Thead,
    Tbody,
    Tfoot,
    Caption,
    Tr,
    Td,
    Th,
    Dl,
    Dd,
    Dt,
    Head,
    Body,
  };

  Element elementOf( const QString &name )
  {
    static const QHash<QString, Element> sElements
    {
      { QStringLiteral( "img" ), Element::Empty }, { QStringLiteral( "br" ), Element::Empty },
      { QStringLiteral( "hr" ), Element::Empty }, { QStringLiteral( "meta" ), Element::Empty },
      { QStringLiteral( "p" ), Element::P }, { QStringLiteral( "li" ), Element::Li },
      { QStringLiteral( "table" ), Element::Table }, { QStringLiteral( "thead" ), Element::Thead },
      { QStringLiteral( "tbody" ), Element::Tbody }, { QStringLiteral( "tfoot" ), Element::Tfoot },
      { QStringLiteral( "caption" ), Element::Caption }, { QStringLiteral( "tr" ), Element::Tr },
      { QStringLiteral( "td" ), Element::Td }, { QStringLiteral( "th" ), Element::Th },
      { QStringLiteral( "dl" ), Element::Dl }, { QStringLiteral( "dd" ), Element::Dd },
      { QStringLiteral( "dt" ), Element::Dt }, { QStringLiteral( "head" ), Element::Head },
      { QStringLiteral( "body" ), Element::Body }, { QStringLiteral( "qt" ), Element::Body },
    };
    return sElements.value( name, Element::Other );
  }

  //! Whether the reader keeps \a element as a child of \a parent (else it looks further up).
  bool allowedIn( Element element, Element parent )
  {
    switch ( element )
    {
      case Element::Dd:
      case Element::Dt:
        return parent == Element::Dl;
      case Element::Tr:
        return parent == Element::Table || parent == Element::Thead || parent == Element::Tbody || parent == Element::Tfoot;
      case Element::Td:
      case Element::Th:
        return parent == Element::Tr;
      case Element::Thead:
      case Element::Tbody:
      case Element::Tfoot:
      case Element::Caption:
        return parent == Element::Table;
      case Element::Body:
        return parent != Element::Head;
      default:
        return true;
    }
  }

  /**
   * Walks markup as the text document's reader of it does (tags wherever a "<" stands,
   * quoted words, comments, closing tags that close the nearest open element of their
   * name, the elements it closes or adds by itself), keeping the open elements only.
   * Where that reader would decide by what it resolves (a character reference in a tag's
   * name, a style that makes an element a block), the walk keeps elements open: it may
   * count deeper than the reader, never less deep.
   */
  class MarkupWalk
  {
    public:
      MarkupWalk( const QString &text, int limit )
        : mText( text )
        , mLength( text.length() )
        , mLimit( limit )
      {}

      //! Walks the text until its end or until the elements nest deeper than the limit.
      void run()
      {
        while ( mPos < mLength && deepest() <= mLimit && mTables <= SkrRichText::maxTables() )
        {
          if ( mText.at( mPos++ ) == QLatin1Char( '<' ) )
            tag();
        }
      }

      int deepest() const { return mDeepest; }
      int tables() const { return mTables; }

    private:
      struct Open
      {
        Element element;
        QString name;
      };

      bool at( QChar c, int lookahead = 0 ) const
      {
        // as the reader has it: the lookahead bounds the text, the character is the current one
        return mPos + lookahead < mLength && mText.at( mPos ) == c;
      }

      void eatSpace()
      {
        while ( mPos < mLength && mText.at( mPos ).isSpace() && mText.at( mPos ) != QChar::ParagraphSeparator )
          ++mPos;
      }

      /**
       * A word as the reader takes it: quoted in double or single quotes, or up to a blank,
       * "<", ">", "=" or "/>". \a reference is set when it holds a "&" the reader may read
       * as a character reference (and so name something else than it reads here).
       */
      QString word( bool *reference )
      {
        *reference = false;
        const int start = mPos;
        if ( at( QLatin1Char( '"' ) ) )
        {
          ++mPos;
          const int from = mPos;
          while ( mPos < mLength && mText.at( mPos ) != QLatin1Char( '"' ) )
            ++mPos;
          const QString w = mText.mid( from, mPos - from );
          if ( mPos < mLength )
            ++mPos;
          *reference = w.contains( QLatin1Char( '&' ) );
          return w;
        }
        if ( at( QLatin1Char( '\'' ) ) )
        {
          // a quote after a backslash does not end the word
          ++mPos;
          QString w;
          while ( mPos < mLength )
          {
            const QChar c = mText.at( mPos++ );
            if ( c == QLatin1Char( '\'' ) && mText.at( mPos - 2 ) != QLatin1Char( '\\' ) )
              break;
            w += c;
          }
          return w;
        }
        while ( mPos < mLength )
        {
          const QChar c = mText.at( mPos++ );
          if ( c == QLatin1Char( '>' ) || ( c == QLatin1Char( '/' ) && at( QLatin1Char( '>' ), 1 ) ) || c == QLatin1Char( '<' )
               || c == QLatin1Char( '=' ) || c.isSpace() )
          {
            --mPos;
            break;
          }
        }
        const QString w = mText.mid( start, mPos - start );
        *reference = w.contains( QLatin1Char( '&' ) );
        return w;
      }

      void attributes()
      {
        bool reference = false;
        while ( mPos < mLength )
        {
          eatSpace();
          if ( at( QLatin1Char( '>' ) ) || at( QLatin1Char( '/' ) ) )
            break;
          if ( word( &reference ).isEmpty() )
            break;
          eatSpace();
          if ( at( QLatin1Char( '=' ) ) )
          {
            ++mPos;
            eatSpace();
            word( &reference );
          }
        }
      }

      //! Past the next ">"; whether a "/" came before it.
      bool toTagEnd()
      {
        bool slash = false;
        while ( mPos < mLength && mText.at( mPos ) != QLatin1Char( '>' ) )
        {
          if ( mText.at( mPos ) == QLatin1Char( '/' ) )
            slash = true;
          ++mPos;
        }
        ++mPos;
        return slash;
      }

      bool isOpen( Element element ) const
      {
        for ( const Open &open : mOpen )
        {
          if ( open.element == element )
            return true;
        }
        return false;
      }

      void push( Element element, const QString &name )
      {
        mOpen.push_back( Open { element, name } );
        mDeepest = std::max( mDeepest, static_cast<int>( mOpen.size() ) );
      }

      //! After a "<".
      void tag()
      {
        eatSpace();
        bool reference = false;
        if ( at( QLatin1Char( '!' ) ) )
        {
          // a comment (the reader takes "<!-" followed by two characters as its start) or a declaration
          ++mPos;
          if ( at( QLatin1Char( '-' ), 1 ) && at( QLatin1Char( '-' ), 2 ) )
          {
            mPos += 3;
            const int end = mText.indexOf( QLatin1String( "-->" ), mPos );
            mPos = end >= 0 ? end + 3 : mLength;
          }
          else
          {
            toTagEnd();
          }
          return;
        }
        if ( at( QLatin1Char( '/' ) ) )
        {
          ++mPos;
          const QString name = word( &reference ).toLower().trimmed();
          toTagEnd();
          // a name the reader may read otherwise closes nothing here
          if ( name.isEmpty() || reference )
            return;
          for ( int i = static_cast<int>( mOpen.size() ) - 1; i >= 0; --i )
          {
            if ( mOpen[i].name == name )
            {
              mOpen.resize( i );
              break;
            }
          }
          return;
        }

        const QString name = word( &reference ).toLower();
        if ( mPos < mLength && mText.at( mPos ).isSpace() )
          attributes();
        const bool closed = toTagEnd();
        if ( name.isEmpty() )
          return;
        if ( reference )
        {
          // whatever it is, it stays open here; it may be a table
          ++mTables;
          if ( !closed )
            push( Element::Other, name );
          return;
        }

        const Element element = elementOf( name );
        // rows and cells outside a table get one (and a row) of their own
        if ( element == Element::Td && !isOpen( Element::Tr ) )
        {
          ++mTables;
          push( Element::Table, QStringLiteral( "table" ) );
          push( Element::Tr, QStringLiteral( "tr" ) );
        }
        else if ( element == Element::Tr && !isOpen( Element::Table ) )
        {
          ++mTables;
          push( Element::Table, QStringLiteral( "table" ) );
        }
        // a paragraph or list item in one of its kind closes that one
        if ( ( element == Element::P || element == Element::Li ) && !mOpen.empty() && mOpen.back().element == element )
          mOpen.pop_back();
        // rows, cells, heads, terms go up to where they belong
        while ( !mOpen.empty() && !allowedIn( element, mOpen.back().element ) )
          mOpen.pop_back();
        if ( element == Element::Table )
          ++mTables;
        if ( element != Element::Empty && !closed )
          push( element, name );
      }

      const QString &mText;
      const int mLength;
      const int mLimit;
      int mPos = 0;
      int mDeepest = 0;
      int mTables = 0;
      std::vector<Open> mOpen;
  };

  //! What is shown for an image that is not read.
  QImage missingImage()
  {
    QImage image( QStringLiteral( ":/qt-project.org/styles/commonstyle/images/file-16.png" ) );
    if ( image.isNull() )
    {
      image = QImage( 16, 16, QImage::Format_ARGB32_Premultiplied );
      image.fill( Qt::transparent );
    }
    return image;
  }

  //! The image in \a data when it is one of at most SkrRichText::maxImagePixels() pixels; a null image otherwise.
  QImage boundedImage( const QByteArray &data )
  {
    QBuffer buffer;
    buffer.setData( data );
    buffer.open( QIODevice::ReadOnly );
    QImageReader reader( &buffer );
    const QSize size = reader.size();
    if ( !size.isValid() || qint64( size.width() ) * size.height() > SkrRichText::maxImagePixels() )
      return QImage();
    return reader.read();
  }

  //! The payload of a "data:" address; false when it is not one.
  bool dataUrlPayload( const QUrl &url, QByteArray &payload )
  {
    if ( url.scheme().compare( QLatin1String( "data" ), Qt::CaseInsensitive ) != 0 )
      return false;
    const QByteArray text = url.toString( QUrl::FullyEncoded ).toLatin1().mid( 5 );
    const int comma = text.indexOf( ',' );
    if ( comma < 0 )
      return false;
    const QByteArray data = QByteArray::fromPercentEncoding( text.mid( comma + 1 ) );
    payload = text.left( comma ).endsWith( ";base64" ) ? QByteArray::fromBase64( data ) : data;
    return true;
  }

  /**
   * A document that reads the resources of its text itself, in bounds, instead of the
   * document's own unbounded reading, and keeps what it read for another document.
   */
  class BoundedResourceDocument : public QTextDocument
  {
    public:
      //! Reads local files only where \a place allows.
      explicit BoundedResourceDocument( const SkrPicturePlace &place )
        : mPlace( place )
      {}

      //! What was asked for, by address (resolved against the base address).
      QHash<QUrl, QVariant> resources;

    protected:
      QVariant loadResource( int type, const QUrl &name ) override
      {
        auto found = resources.constFind( name );
        if ( found != resources.constEnd() )
          return found.value();
        QByteArray content;
        bool read = dataUrlPayload( name, content );
        if ( !read )
        {
          const QString path = localPath( name );
          QString why;
          read = mPlace.read( path, content, &why, SkrRichText::maxResourceSize() );
          // (an address that names no local file is no picture of the text's: nothing to say)
          if ( !read && !path.isEmpty() )
            SkrLogger::warningOnce( QStringLiteral( "Rich text: %1 is not shown: %2" ).arg( path, why ) );
        }
        QVariant value;
        if ( type == QTextDocument::ImageResource )
        {
          QImage image = read ? boundedImage( content ) : QImage();
          value = image.isNull() ? missingImage() : image;
        }
        else if ( type == QTextDocument::StyleSheetResource )
        {
          value = read ? QString::fromUtf8( content ) : QString();
        }
        else
        {
          value = QByteArray();
        }
        resources.insert( name, value );
        return value;
      }

    private:
      SkrPicturePlace mPlace;

      //! The file the document would read for \a name (relative to its own address, else to the working folder).
      QString localPath( const QUrl &name ) const
      {
        if ( name.scheme() == QLatin1String( "qrc" ) )
          return QLatin1Char( ':' ) + name.path();
        QUrl url = name;
        if ( name.isRelative() )
        {
          const QUrl current( metaInformation( QTextDocument::DocumentUrl ) );
          if ( !( current.isRelative() || ( current.scheme() == QLatin1String( "file" ) && !QFileInfo( current.toLocalFile() ).isAbsolute() ) )
               || ( name.hasFragment() && name.path().isEmpty() ) )
          {
            url = current.resolved( name );
          }
          else
          {
            const QFileInfo info( current.toLocalFile() );
            if ( info.exists() )
              url = QUrl::fromLocalFile( info.absolutePath() + QDir::separator() ).resolved( name );
            else if ( current.isEmpty() )
              url.setScheme( QStringLiteral( "file" ) );
          }
        }
        return url.toLocalFile();
      }
  };

  /**
   * The names an image of the document may be read under: its own, and those of the
   * versions for screens of higher pixel ratios that exist beside it.
   */
  QStringList imageNames( const QString &name )
  {
    QStringList names { name };
    int dot = name.lastIndexOf( QLatin1Char( '.' ) );
    if ( dot < 0 )
      dot = name.size();
    else if ( dot >= 2 && name.at( dot - 1 ) == QLatin1Char( '9' ) && name.at( dot - 2 ) == QLatin1Char( '.' ) )
      dot -= 2;
    for ( int n = 2; n <= 9; ++n )
    {
      QString scaled = name;
      scaled.insert( dot, QStringLiteral( "@%1x" ).arg( n ) );
      if ( QFile::exists( scaled ) )
        names << scaled;
    }
    return names;
  }

  //! The images \a document shows, read through it.
  void readImages( QTextDocument &document )
  {
    QSet<QString> seen;
    for ( QTextBlock block = document.begin(); block.isValid(); block = block.next() )
    {
      for ( QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it )
      {
        const QTextCharFormat format = it.fragment().charFormat();
        if ( !format.isImageFormat() )
          continue;
        const QString name = format.toImageFormat().name();
        if ( name.isEmpty() || seen.contains( name ) )
          continue;
        seen.insert( name );
        for ( QString n : imageNames( name ) )
        {
          if ( n.startsWith( QLatin1String( ":/" ) ) )
            n.prepend( QLatin1String( "qrc" ) );
          ( void ) document.resource( QTextDocument::ImageResource, QUrl( n ) );
        }
      }
    }
  }

  void setPlainText( QTextDocument &document, const QString &text )
  {
    if ( text.size() <= SkrRichText::maxPlainTextLength() )
      document.setPlainText( text );
    else
      document.setPlainText( text.left( SkrRichText::maxPlainTextLength() ) + QChar( 0x2026 ) );
  }
}

int SkrRichText::nestingDepth( const QString &html, int limit, int *tables )
{
  MarkupWalk walk( html, limit );
  walk.run();
  if ( tables )
    *tables = walk.tables();
  return std::min( walk.deepest(), limit + 1 );
}

bool SkrRichText::setHtml( QTextDocument &document, const QString &html, const SkrPicturePlace &place )
{
  // every tag that may open a table, as the reader of the markup finds them ("< TABLE" too):
  // the count bounds the reading before anything is read
  static const QRegularExpression sTableTag( QStringLiteral( "<\\s*table" ), QRegularExpression::CaseInsensitiveOption );
  int tables = 0;
  for ( QRegularExpressionMatchIterator it = sTableTag.globalMatch( html ); it.hasNext() && tables <= maxTables(); it.next() )
    ++tables;
  int madeTables = 0;
  if ( tables <= maxTables() && nestingDepth( html, maxDepth(), &madeTables ) <= maxDepth() && madeTables <= maxTables() )
  {
    // read first by a document that reads the images and style sheets itself: the other
    // finds them all there and reads none
    BoundedResourceDocument bounded( place );
    bounded.setBaseUrl( document.baseUrl() );
    bounded.setMetaInformation( QTextDocument::DocumentUrl, document.metaInformation( QTextDocument::DocumentUrl ) );
    bounded.setDefaultStyleSheet( document.defaultStyleSheet() );
    bounded.setHtml( html );
    if ( frameDepth( bounded.rootFrame() ) <= maxTableDepth() )
    {
      readImages( bounded );
      for ( auto it = bounded.resources.constBegin(); it != bounded.resources.constEnd(); ++it )
        document.addResource( QTextDocument::ImageResource, it.key(), it.value() );
      document.setHtml( html );
      return true;
    }
  }
  setPlainText( document, html );
  return false;
}
