#include "skrcomposerpicturewidget.h"

#include "skrapplication.h"
#include "skrcomposeritemwidget.h"
#include "skrcomposermap.h"
#include "skrcomposerpicture.h"
#include "skrcomposition.h"

#include <QDir>
#include <QDoubleValidator>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressDialog>
#include <QSettings>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace
{
  const char *PICTURE_DIRECTORIES_KEY = "/Composer/PictureWidgetDirectories";

  bool pictureFileUsable( const QString &filePath )
  {
    const QFileInfo info( filePath );
    return info.exists() && info.isFile() && info.isReadable();
  }
}

SkrComposerPictureWidget::SkrComposerPictureWidget( SkrComposerPicture *picture )
  : QWidget( nullptr )
  , mPicture( picture )
{
  setupUi( this );
  mPreviewListWidget->setDropIndicatorShown( false );
  mPreviewListWidget->setWrapping( true );
  toolBox->addItem( new SkrComposerItemWidget( this, picture ), tr( "General options" ) );

  for ( QLineEdit *edit : { mWidthLineEdit, mHeightLineEdit } )
  {
    QDoubleValidator *validator = new QDoubleValidator( this );
    validator->setLocale( QLocale::c() );
    edit->setValidator( validator );
  }
  setGuiElementValues();
  mPreviewListWidget->setIconSize( QSize( 30, 30 ) );

  if ( picture )
  {
    connect( picture, &SkrComposerItem::itemChanged, this, &SkrComposerPictureWidget::setGuiElementValues );
    connect( picture, &SkrComposerItem::rotationChanged, this, &SkrComposerPictureWidget::setGuiElementValues );
  }
}

SkrComposerPictureWidget::~SkrComposerPictureWidget() = default;

void SkrComposerPictureWidget::setGuiElementValues()
{
  if ( !mPicture )
    return;
  const QList<QObject *> controls
  {
    mWidthLineEdit, mHeightLineEdit, mRotationSpinBox, mPictureLineEdit, mComposerMapComboBox, mRotationFromComposerMapCheckBox
  };
  for ( QObject *control : controls )
    control->blockSignals( true );

  mPictureLineEdit->setText( mPicture->pictureFile() );
  mWidthLineEdit->setText( QString::number( mPicture->rect().width(), 'g', 6 ) );
  mHeightLineEdit->setText( QString::number( mPicture->rect().height(), 'g', 6 ) );
  mRotationSpinBox->setValue( mPicture->rotation() );
  refreshMapComboBox();
  if ( mPicture->useRotationMap() )
  {
    mRotationFromComposerMapCheckBox->setCheckState( Qt::Checked );
    mRotationSpinBox->setEnabled( false );
    mComposerMapComboBox->setEnabled( true );
  }
  else
  {
    mRotationFromComposerMapCheckBox->setCheckState( Qt::Unchecked );
    mRotationSpinBox->setEnabled( true );
    mComposerMapComboBox->setEnabled( false );
  }

  for ( QObject *control : controls )
    control->blockSignals( false );
}

void SkrComposerPictureWidget::refreshMapComboBox()
{
  const bool wasBlocked = mComposerMapComboBox->blockSignals( true );
  const QVariant current = mComposerMapComboBox->currentData();
  mComposerMapComboBox->clear();
  if ( mPicture && mPicture->composition() )
  {
    const QList<const SkrComposerMap *> maps = mPicture->composition()->composerMapItems();
    for ( const SkrComposerMap *map : maps )
      mComposerMapComboBox->addItem( tr( "Map %1" ).arg( map->id() ), map->id() );
  }
  // the map the picture follows is current; listing the maps changes nothing
  int index = -1;
  if ( mPicture && mPicture->useRotationMap() )
    index = mComposerMapComboBox->findData( mPicture->rotationMap() );
  else if ( current.isValid() )
    index = mComposerMapComboBox->findData( current );
  if ( index < 0 && mComposerMapComboBox->count() > 0 )
    index = 0;
  mComposerMapComboBox->setCurrentIndex( index );
  mComposerMapComboBox->blockSignals( wasBlocked );
}

void SkrComposerPictureWidget::showEvent( QShowEvent *event )
{
  refreshMapComboBox();
  QWidget::showEvent( event );
}

void SkrComposerPictureWidget::applyPictureFile( const QString &filePath )
{
  if ( !mPicture )
    return;
  mPicture->beginCommand( tr( "Picture changed" ) );
  mPicture->setPictureFile( filePath );
  mPicture->update();
  mPicture->endCommand();
}

void SkrComposerPictureWidget::on_mPictureBrowseButton_clicked()
{
  QString openDir;
  const QString lineEditText = mPictureLineEdit->text();
  if ( !lineEditText.isEmpty() )
    openDir = QFileInfo( lineEditText ).path();

  const QString filePath = QFileDialog::getOpenFileName( nullptr, tr( "Select svg or image file" ), openDir );
  if ( filePath.isEmpty() )
    return;
  if ( !pictureFileUsable( filePath ) )
  {
    QMessageBox::critical( nullptr, QStringLiteral( "Invalid file" ), QStringLiteral( "Error, file does not exist or is not readable" ) );
    return;
  }
  mPictureLineEdit->blockSignals( true );
  mPictureLineEdit->setText( filePath );
  mPictureLineEdit->blockSignals( false );
  applyPictureFile( filePath );
}

void SkrComposerPictureWidget::on_mPictureLineEdit_editingFinished()
{
  if ( !mPicture )
    return;
  const QString filePath = mPictureLineEdit->text();
  if ( filePath == mPicture->pictureFile() )
    return;
  if ( !pictureFileUsable( filePath ) )
  {
    QMessageBox::critical( nullptr, QStringLiteral( "Invalid file" ), QStringLiteral( "Error, file does not exist or is not readable" ) );
    return;
  }
  applyPictureFile( filePath );
}

void SkrComposerPictureWidget::on_mWidthLineEdit_editingFinished()
{
  if ( !mPicture )
    return;
  bool ok = false;
  const double newWidth = mWidthLineEdit->text().toDouble( &ok );
  if ( !ok || !std::isfinite( newWidth ) || newWidth <= 0 )
    return;
  const QRectF rect = mPicture->rect();
  mPicture->beginCommand( tr( "Picture width changed" ) );
  mPicture->setSceneRect( QRectF( mPicture->transform().dx(), mPicture->transform().dy(), newWidth, rect.height() ) );
  mPicture->endCommand();
}

void SkrComposerPictureWidget::on_mHeightLineEdit_editingFinished()
{
  if ( !mPicture )
    return;
  bool ok = false;
  const double newHeight = mHeightLineEdit->text().toDouble( &ok );
  if ( !ok || !std::isfinite( newHeight ) || newHeight <= 0 )
    return;
  const QRectF rect = mPicture->rect();
  mPicture->beginCommand( tr( "Picture height changed" ) );
  mPicture->setSceneRect( QRectF( mPicture->transform().dx(), mPicture->transform().dy(), rect.width(), newHeight ) );
  mPicture->endCommand();
}

void SkrComposerPictureWidget::on_mRotationSpinBox_valueChanged( double d )
{
  if ( !mPicture )
    return;
  mPicture->beginCommand( tr( "Picture rotation changed" ), SkrComposerMergeCommand::ComposerPictureRotation );
  mPicture->setRotation( d );
  mPicture->update();
  mPicture->endCommand();
}

void SkrComposerPictureWidget::on_mPreviewListWidget_currentItemChanged( QListWidgetItem *current, QListWidgetItem *previous )
{
  Q_UNUSED( previous )
  if ( !mPicture || !current )
    return;
  const QString filePath = current->data( Qt::UserRole ).toString();
  mPicture->beginCommand( tr( "Picture changed" ) );
  mPicture->setPictureFile( filePath );
  mPictureLineEdit->blockSignals( true );
  mPictureLineEdit->setText( filePath );
  mPictureLineEdit->blockSignals( false );
  mPicture->update();
  mPicture->endCommand();
}

void SkrComposerPictureWidget::on_mAddDirectoryButton_clicked()
{
  const QString directory = QFileDialog::getExistingDirectory( nullptr, tr( "Select new preview directory" ) );
  if ( directory.isNull() )
    return;
  mSearchDirectoriesComboBox->addItem( directory );
  QPointer<SkrComposerPictureWidget> self( this );
  loadPreviewDirectory( directory );
  if ( !self )
    return;

  QSettings settings;
  QStringList userDirs = settings.value( QLatin1String( PICTURE_DIRECTORIES_KEY ), QStringList() ).toStringList();
  if ( !userDirs.contains( directory ) )
  {
    userDirs.append( directory );
    settings.setValue( QLatin1String( PICTURE_DIRECTORIES_KEY ), userDirs );
  }
}

void SkrComposerPictureWidget::on_mRemoveDirectoryButton_clicked()
{
  const QString directoryToRemove = mSearchDirectoriesComboBox->currentText();
  if ( directoryToRemove.isEmpty() )
    return;
  mSearchDirectoriesComboBox->removeItem( mSearchDirectoriesComboBox->currentIndex() );

  for ( int i = mPreviewListWidget->count() - 1; i >= 0; --i )
  {
    QListWidgetItem *item = mPreviewListWidget->item( i );
    if ( item && item->data( Qt::UserRole ).toString().startsWith( directoryToRemove ) )
      delete mPreviewListWidget->takeItem( i );
  }

  QSettings settings;
  QStringList userDirs = settings.value( QLatin1String( PICTURE_DIRECTORIES_KEY ), QStringList() ).toStringList();
  userDirs.removeOne( directoryToRemove );
  settings.setValue( QLatin1String( PICTURE_DIRECTORIES_KEY ), userDirs );
}

void SkrComposerPictureWidget::on_mRotationFromComposerMapCheckBox_stateChanged( int state )
{
  if ( !mPicture )
    return;
  mPicture->beginCommand( tr( "Rotation synchronisation toggled" ) );
  if ( state == Qt::Unchecked )
  {
    mPicture->setRotationMap( -1 );
    mRotationSpinBox->setEnabled( true );
    mComposerMapComboBox->setEnabled( false );
  }
  else
  {
    bool ok = false;
    const int id = mComposerMapComboBox->currentData().toInt( &ok );
    if ( ok )
    {
      mPicture->setRotationMap( id );
      mRotationSpinBox->setEnabled( false );
      mComposerMapComboBox->setEnabled( true );
    }
  }
  mPicture->endCommand();
}

void SkrComposerPictureWidget::on_mComposerMapComboBox_activated( int index )
{
  if ( !mPicture || !mPicture->useRotationMap() || !mPicture->composition() || index < 0 )
    return;
  bool ok = false;
  const int id = mComposerMapComboBox->itemData( index ).toInt( &ok );
  if ( !ok || !mPicture->composition()->getComposerMapById( id ) )
    return;
  mPicture->beginCommand( tr( "Rotation map changed" ) );
  mPicture->setRotationMap( id );
  mPicture->update();
  mPicture->endCommand();
}

bool SkrComposerPictureWidget::isSvgFile( const QString &filePath )
{
  if ( !filePath.endsWith( QLatin1String( ".svg" ) ) )
    return false;
  QSvgRenderer renderer( filePath );
  return renderer.isValid();
}

bool SkrComposerPictureWidget::isImageFile( const QString &filePath )
{
  return !QImageReader::imageFormat( filePath ).isEmpty();
}

int SkrComposerPictureWidget::loadPreviewDirectory( const QString &dirPath )
{
  const QFileInfo directoryInfo( dirPath );
  if ( !directoryInfo.exists() || !directoryInfo.isDir() || !directoryInfo.isReadable() )
    return 1;

  const QDir directory( dirPath );
  const QFileInfoList fileList = directory.entryInfoList( QDir::Files );

  // Events are let through while the icons are made: the panel or its item may be deleted
  // meanwhile, so both are checked after every pause.
  QPointer<SkrComposerPictureWidget> self( this );
  QPointer<QProgressDialog> progress = new QProgressDialog( QStringLiteral( "Adding Icons..." ), QStringLiteral( "Abort" ), 0,
      std::max( 0, fileList.size() - 1 ), this );
  int counter = 0;
  for ( const QFileInfo &fileInfo : fileList )
  {
    if ( progress )
    {
      progress->setLabelText( tr( "Creating icon for file %1" ).arg( fileInfo.fileName() ) );
      progress->setValue( counter );
    }
    QCoreApplication::processEvents();
    if ( !self )
      return 0;
    if ( !progress || progress->wasCanceled() )
      break;
    ++counter;

    const QString filePath = fileInfo.absoluteFilePath();
    QIcon icon;
    if ( isSvgFile( filePath ) )
    {
      icon = QIcon( filePath );
    }
    else if ( isImageFile( filePath ) )
    {
      QPixmap pixmap;
      if ( !pixmap.load( filePath ) )
        continue;
      icon = QIcon( pixmap.scaled( 30, 30, Qt::KeepAspectRatio, Qt::FastTransformation ) );
    }
    else
    {
      continue;
    }
    QListWidgetItem *listItem = new QListWidgetItem( mPreviewListWidget );
    listItem->setFlags( Qt::ItemIsSelectable | Qt::ItemIsEnabled );
    listItem->setIcon( icon );
    listItem->setText( QString() );
    listItem->setData( Qt::UserRole, filePath );
  }
  delete progress.data();
  return 0;
}

void SkrComposerPictureWidget::loadStandardPreviewDirectories()
{
  QPointer<SkrComposerPictureWidget> self( this );
  mPreviewListWidget->clear();

  const QStringList svgPaths = SkrApplication::svgPaths();
  for ( const QString &path : svgPaths )
  {
    const QFileInfo pathInfo( path );
    if ( !pathInfo.exists() || !pathInfo.isDir() || !pathInfo.isReadable() )
      continue;
    const QDir svgDirectory( path );
    mSearchDirectoriesComboBox->addItem( svgDirectory.absolutePath() );
    loadPreviewDirectory( svgDirectory.absolutePath() );
    if ( !self )
      return;
    const QFileInfoList subDirectories = svgDirectory.entryInfoList( QDir::Dirs | QDir::NoDotAndDotDot );
    for ( const QFileInfo &subDirectory : subDirectories )
    {
      const bool loaded = loadPreviewDirectory( subDirectory.absoluteFilePath() ) == 0;
      if ( !self )
        return;
      if ( loaded )
        mSearchDirectoriesComboBox->addItem( subDirectory.absoluteFilePath() );
    }
  }

  const QStringList userDirs = QSettings().value( QLatin1String( PICTURE_DIRECTORIES_KEY ), QStringList() ).toStringList();
  for ( const QString &directory : userDirs )
  {
    loadPreviewDirectory( directory );
    if ( !self )
      return;
    mSearchDirectoriesComboBox->addItem( directory );
  }
}
