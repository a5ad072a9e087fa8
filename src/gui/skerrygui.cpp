/*
 * Runs modal file dialogs that start where the user last left off, and builds their filter
 * strings. Both dialogs read the last directory and filter from QSettings, replace values that no
 * longer fit, and write the new choice back only after the user accepts. The open dialog can gain
 * an encoding chooser and a second cancel button. The save dialog derives its filters from the
 * image formats Qt can write and maps the chosen filter or typed extension back to a format.
 */
#include "skerrygui.h"

#include "skrvectordataprovider.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QImageWriter>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QSettings>

#include <memory>

namespace SkerryGui
{

  QString createFileFilter( const QString &description, const QString &extension )
  {
    // The two-argument arg() call substitutes in one pass, so a "%2" inside the description stays
    // as text. "PNG format" with "png" gives "PNG format (*.png *.PNG)".
    return QStringLiteral( "%1 (*.%2 *.%3)" ).arg( description, extension.toLower(), extension.toUpper() );
  }

  bool openFilesRememberingFilter( const QString &filterName, const QString &filters,
                                   QStringList &selectedFiles, QString &enc, const QString &title, bool cancelAll )
  {
    QSettings settings;
    const QString filterKey = QStringLiteral( "/UI/" ) + filterName;
    const QString dirKey = filterKey + QStringLiteral( "Dir" );
    const QString lastUsedFilter = settings.value( filterKey, QString() ).toString();
    QString lastUsedDir = settings.value( dirKey, QStringLiteral( "." ) ).toString();
    if ( !QFileInfo( lastUsedDir ).isDir() )
      lastUsedDir = QStringLiteral( "." );

    selectedFiles.clear();

    std::unique_ptr<QFileDialog> dialog( new QFileDialog( nullptr, title, lastUsedDir, filters ) );
    // the encoding chooser and the extra button need the toolkit's own dialog
    dialog->setOption( QFileDialog::DontUseNativeDialog, true );
    dialog->setFileMode( QFileDialog::ExistingFiles );
    dialog->setAcceptMode( QFileDialog::AcceptOpen );
    dialog->setObjectName( QStringLiteral( "SkerryOpenFilesDialog" ) );

    // The remembered filter may come from a call that offered other filters, so it is selected
    // only if it is in the present list.
    if ( !lastUsedFilter.isEmpty() && dialog->nameFilters().contains( lastUsedFilter ) )
      dialog->selectNameFilter( lastUsedFilter );

    QComboBox *encodings = nullptr;
    QGridLayout *grid = qobject_cast<QGridLayout *>( dialog->layout() );
    if ( !enc.isEmpty() )
    {
      encodings = new QComboBox( dialog.get() );
      encodings->setObjectName( QStringLiteral( "mEncodingComboBox" ) );
      encodings->addItems( SkrVectorDataProvider::availableEncodings() );
      // The match ignores case, so "utf-8" finds a listed "UTF-8", and the listed spelling is what
      // goes back in enc.
      int index = encodings->findText( enc, Qt::MatchFixedString );
      if ( index < 0 )
      {
        // An encoding missing from the list is appended; otherwise accepting the dialog untouched
        // would change the caller's encoding.
        encodings->addItem( enc );
        index = encodings->count() - 1;
      }
      encodings->setCurrentIndex( index );
      QLabel *label = new QLabel( QObject::tr( "Encoding:" ), dialog.get() );
      if ( grid )
      {
        // The row is read once, because adding the label makes rowCount() grow and would push the
        // combo box one row lower.
        const int row = grid->rowCount();
        grid->addWidget( label, row, 0 );
        grid->addWidget( encodings, row, 1 );
      }
    }

    bool cancelAllPressed = false;
    if ( cancelAll )
    {
      if ( QDialogButtonBox *box = dialog->findChild<QDialogButtonBox *>() )
      {
        // The reject role makes this button close the dialog as Cancel does; only the flag set on
        // click tells the two apart after exec().
        QPushButton *button = box->addButton( QObject::tr( "Cancel &All" ), QDialogButtonBox::RejectRole );
        button->setObjectName( QStringLiteral( "mCancelAllButton" ) );
        QObject::connect( button, &QPushButton::clicked, dialog.get(), [&cancelAllPressed] { cancelAllPressed = true; } );
      }
    }

    // On either kind of cancel, enc and the stored settings keep their values.
    if ( dialog->exec() != QDialog::Accepted )
      return cancelAllPressed;

    selectedFiles = dialog->selectedFiles();
    if ( encodings )
      enc = encodings->currentText();

    if ( !selectedFiles.isEmpty() )
    {
      settings.setValue( dirKey, QFileInfo( selectedFiles.first() ).absolutePath() );
      settings.setValue( filterKey, dialog->selectedNameFilter() );
    }
    return false;
  }

  QPair<QString, QString> getSaveAsImageName( QWidget *parent, const QString &message )
  {
    // format per filter, and per file extension
    QMap<QString, QString> filterMap;
    QMap<QString, QString> extensionMap;
    QStringList filterList;
    for ( const QByteArray &f : QImageWriter::supportedImageFormats() )
    {
      const QString format = QString::fromLatin1( f ).toLower();
      if ( format == QLatin1String( "svg" ) )
        continue; // written by the composer's own SVG export
      const QString filter = createFileFilter( QObject::tr( "%1 format" ).arg( format.toUpper() ), format );
      // Names that differ only in case become equal once lowercased, so each filter is listed
      // once.
      if ( filterMap.contains( filter ) )
        continue;
      filterMap.insert( filter, format );
      extensionMap.insert( format, format );
      filterList << filter;
    }
    if ( filterList.isEmpty() )
      return qMakePair( QString(), QString() );

    QSettings settings;
    QString lastUsedDir = settings.value( QStringLiteral( "/UI/lastSaveAsImageDir" ), QStringLiteral( "." ) ).toString();
    if ( !QFileInfo( lastUsedDir ).isDir() )
      lastUsedDir = QStringLiteral( "." );
    QString lastUsedFilter = settings.value( QStringLiteral( "/UI/lastSaveAsImageFilter" ), QString() ).toString();
    // A stored filter is unusable if its format is gone or its translated text has changed. PNG is
    // then preferred, built by the same call as the map keys so that the lookup can match.
    if ( !filterMap.contains( lastUsedFilter ) )
    {
      const QString png = createFileFilter( QObject::tr( "%1 format" ).arg( QStringLiteral( "PNG" ) ), QStringLiteral( "png" ) );
      lastUsedFilter = filterMap.contains( png ) ? png : filterList.first();
    }

    std::unique_ptr<QFileDialog> dialog( new QFileDialog( parent, message, lastUsedDir, filterList.join( QStringLiteral( ";;" ) ) ) );
    dialog->setOption( QFileDialog::DontUseNativeDialog, true );
    dialog->setObjectName( QStringLiteral( "SkerrySaveAsImageDialog" ) );
    dialog->setFileMode( QFileDialog::AnyFile );
    dialog->setAcceptMode( QFileDialog::AcceptSave );
    dialog->selectNameFilter( lastUsedFilter );

    if ( dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty() )
      return qMakePair( QString(), QString() );

    QString fileName = dialog->selectedFiles().first();
    const QString selectedFilter = dialog->selectedNameFilter();
    QString format = filterMap.value( selectedFilter, filterMap.value( lastUsedFilter ) );

    // Only the last suffix counts. With the PNG filter, "map.JPG" keeps its name and yields "jpg"
    // if that is writable, while "map.v1" becomes "map.v1.png".
    const QString suffix = QFileInfo( fileName ).suffix().toLower();
    if ( extensionMap.contains( suffix ) )
      format = extensionMap.value( suffix ); // the name says which format is wanted
    else
      fileName += '.' + format;

    // The filter is stored as selected, even when the typed extension decided the format.
    settings.setValue( QStringLiteral( "/UI/lastSaveAsImageFilter" ), selectedFilter );
    settings.setValue( QStringLiteral( "/UI/lastSaveAsImageDir" ), QFileInfo( fileName ).absolutePath() );
    return qMakePair( fileName, format );
  }

}
