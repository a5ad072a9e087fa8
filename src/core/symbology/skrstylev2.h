#ifndef SKRSTYLEV2_H
#define SKRSTYLEV2_H

#include <QMap>
#include <QString>
#include <QStringList>

#include "skrsymbolv2.h"
#include "skerry_core_export.h"

class SkrVectorColorRampV2;

/**
 * A library of named symbols and colour ramps, read from and written to an XML style
 * file: root element "skerry_style" (attribute "version"), a "symbols" element with the
 * symbols and a "colorramps" element with the ramps (the layouts of
 * SkrSymbolLayerV2Utils).
 *
 * The library owns what is added to it. symbol() and colorRamp() hand out copies,
 * symbolRef() and colorRampRef() the library's own objects.
 *
 * A file that could not be read is remembered: save() without a file name then refuses
 * to write over it, so a damaged or newer style file is never replaced by what the
 * program fell back to.
 */
class SKERRY_CORE_EXPORT SkrStyleV2
{
  public:
    SkrStyleV2();
    SkrStyleV2( const SkrStyleV2 &other );
    SkrStyleV2 &operator=( const SkrStyleV2 &other );
    ~SkrStyleV2();

    /**
     * The shared default library: the user's style file when there is one, else the one
     * installed with the program, else a few symbols and ramps made in code. Saving it
     * writes the user's file.
     */
    static SkrStyleV2 *defaultStyle();
    //! The user's style file (in the settings directory).
    static QString userStyleFilePath();
    //! The style file installed with the program.
    static QString installedStyleFilePath();

    //! Adds (or replaces) \a symbol under \a name and takes it over; false (symbol deleted) for an empty name or null symbol.
    bool addSymbol( const QString &name, SkrSymbolV2 *symbol );
    bool removeSymbol( const QString &name );
    //! False when \a oldName is unknown or \a newName is taken or empty.
    bool renameSymbol( const QString &oldName, const QString &newName );
    //! A copy of the symbol \a name, or null; the caller owns it.
    SkrSymbolV2 *symbol( const QString &name );
    //! The library's symbol \a name, or null.
    const SkrSymbolV2 *symbolRef( const QString &name ) const;
    int symbolCount();
    QStringList symbolNames();

    //! Adds (or replaces) \a colorRamp under \a name and takes it over; false (ramp deleted) for an empty name or null ramp.
    bool addColorRamp( const QString &name, SkrVectorColorRampV2 *colorRamp );
    bool removeColorRamp( const QString &name );
    bool renameColorRamp( const QString &oldName, const QString &newName );
    //! A copy of the ramp \a name, or null; the caller owns it.
    SkrVectorColorRampV2 *colorRamp( const QString &name );
    const SkrVectorColorRampV2 *colorRampRef( const QString &name ) const;
    int colorRampCount();
    QStringList colorRampNames();

    /**
     * Replaces the content by the style file \a filename. On failure the content stays
     * as it was, errorString() says why and the file is marked as unreadable.
     */
    bool load( const QString &filename );
    /**
     * Writes the style to \a filename (empty: the file last loaded or saved). The file is
     * replaced only when it is written completely.
     */
    bool save( QString filename = QString() );

    QString errorString() { return mErrorString; }
    QString fileName() { return mFileName; }

    //! Removes every symbol and ramp.
    void clear();

    //! Fills the library with the symbols and ramps made in code.
    void addBuiltInItems();

  protected:
    void copyFrom( const SkrStyleV2 &other );

    SkrSymbolV2Map mSymbols;
    QMap<QString, SkrVectorColorRampV2 *> mColorRamps;
    QString mErrorString;
    QString mFileName;
    //! The file mFileName could not be read: do not write over it implicitly.
    bool mFileUnreadable = false;
};

#endif // SKRSTYLEV2_H
