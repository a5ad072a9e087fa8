/*
 * Edits one composer picture and previews the pictures found in a list of directories. Field edits
 * go to the picture between beginCommand() and endCommand(), and the picture's change signals
 * refill the fields with the controls' signals blocked. Previews run as a queue of directory jobs:
 * the first job is handed to a single worker thread, which appends scaled images to a
 * mutex-guarded vector, and a timer in the panel's thread moves them into the icon list.
 * Finishing, aborting or cancelling a job starts the next one.
 */
#include "skrcomposerpicturewidget.h"

#include "skrapplication.h"
#include "skrcomposeritemwidget.h"
#include "skrcomposermap.h"
#include "skrcomposerpicture.h"
#include "skrcomposition.h"
#include "skrlocalfile.h"
#include "skrshowntext.h"

#include <QBuffer>
#include <QDir>
#include <QDoubleValidator>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QMessageBox>
#include <QMutex>
#include <QPainter>
#include <QPixmap>
#include <QProgressDialog>
#include <QSettings>
#include <QSvgRenderer>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace
{
  const char *PICTURE_DIRECTORIES_KEY = "/Composer/PictureWidgetDirectories";
  //! Side of the square that a preview icon fits into, in pixels.
  const int PREVIEW_ICON_SIZE = 30;
  //! How often the panel takes what the worker has done, in milliseconds.
  const int PREVIEW_COLLECT_INTERVAL = 30;

  //! Set when the application ends: the preview worker stops at the next file.
  std::atomic<bool> sPreviewThreadsStopping { false };

  //! One thread for the previews of every panel: reading pictures leaves the processors to the maps.
  QThreadPool *previewThreads()
  {
    // Static, so the post routine below can reach it without a capture. It is constructed before
    // the initialiser of the next static uses it.
    static QThreadPool pool;
    // Exists for the side effects of its initialiser: a function-local static is initialised once,
    // so the thread limit and the post routine are set up on the first call and not repeated.
    static const bool prepared = []
    {
      pool.setMaxThreadCount( 1 );
      // the application's end waits for the file in hand, before the image readers are unloaded
      qAddPostRoutine( []
      {
        // The flag has to be set before the wait. Otherwise waitForDone() would sit through the
        // remaining files of the running directory and any directory still queued in the pool;
        // with it, a queued task returns at its first check.
        sPreviewThreadsStopping = true;
        pool.waitForDone();
      } );
      return true;
    }();
    Q_UNUSED( prepared )
    return &pool;
  }

  // Tests existence, type and read permission, not content: a directory is refused, while a
  // readable text file passes.
  bool pictureFileUsable( const QString &filePath )
  {
    const QFileInfo info( filePath );
    return info.exists() && info.isFile() && info.isReadable();
  }
}

/**
 * What the worker of one directory and its panel share; it lives as long as either of them
 * needs it. The worker appends each file it has handled, the panel takes them out; once the
 * panel cancels the job, the worker stops at the next file.
 */
struct SkrComposerPictureWidget::PreviewWork
{
  //! One file of the directory, as the worker leaves it.
  struct File
  {
    // Set even when reading fails, so a failed file still counts as handled.
    QString path;
    bool svg = false;
    //! The picture scaled to fit the icon; null for a file that is not a picture or does not load.
    QImage image;
  };

  //! Reads \a path for the preview (runs in the worker thread).
  static File read( const QString &path );

  // Guards the vector below, which the worker fills and the panel empties. The cancel flag is
  // atomic and is read without the lock.
  QMutex mutex;
  QVector<File> made;
  std::atomic<bool> cancelled { false };
};

// Touches no widget and builds a QImage instead of a QPixmap, since pixmaps belong to the GUI
// thread. Each early return before an image is set leaves it null, which takeMadePreviews() counts
// but does not list.
SkrComposerPictureWidget::PreviewWork::File SkrComposerPictureWidget::PreviewWork::read( const QString &path )
{
  File file;
  file.path = path;
  // read as data, and the readers handed bytes: a named pipe or a device in the directory
  // neither holds the worker (and the application's end) nor feeds it
  QByteArray data;
  if ( !SkrLocalFile::read( path, data ) )
    return file;
  if ( path.endsWith( QLatin1String( ".svg" ) ) )
  {
    QSvgRenderer renderer;
    // The file's directory is passed along with the bytes. An empty result is handled like a
    // drawing that does not load.
    const QByteArray svg = SkrLocalFile::selfContainedSvg( data, QFileInfo( path ).absolutePath() );
    if ( svg.isEmpty() || !renderer.load( svg ) || !renderer.isValid() )
      return file;
    file.svg = true;
    QSize size = renderer.defaultSize();
    // A drawing without a default size gets the full square. Otherwise it is fitted with its
    // proportions kept: 100 x 50 becomes 30 x 15. An extreme 3000 x 10 would round down to 30 x 0,
    // which makes a null image, so each side is raised to at least one pixel.
    size = size.isEmpty() ? QSize( PREVIEW_ICON_SIZE, PREVIEW_ICON_SIZE ) : size.scaled( PREVIEW_ICON_SIZE, PREVIEW_ICON_SIZE, Qt::KeepAspectRatio ).expandedTo( QSize( 1, 1 ) );
    file.image = QImage( size, QImage::Format_ARGB32_Premultiplied );
    // A newly made QImage holds uninitialised pixels, so the background has to be cleared before
    // the drawing is rendered over it.
    file.image.fill( Qt::transparent );
    QPainter painter( &file.image );
    renderer.render( &painter );
    return file;
  }
  // The buffer works on the bytes in place, so the data has to outlive both it and the reader.
  QBuffer buffer( &data );
  buffer.open( QIODevice::ReadOnly );
  QImageReader reader( &buffer );
  // SVG drawings are previewed by name only (the SVG image reader would read what they reference)
  const QByteArray format = reader.format();
  if ( format.isEmpty() || format.startsWith( "svg" ) )
    return file;
  // a format that can decode at a smaller size (JPEG) reads a large picture at about the icon's
  const QSize size = reader.size();
  // A 4000 x 3000 picture is decoded at 30 x 22 here. Formats without this option are decoded at
  // full size and reduced after reading.
  if ( size.isValid() && reader.supportsOption( QImageIOHandler::ScaledSize ) )
    reader.setScaledSize( size.scaled( PREVIEW_ICON_SIZE, PREVIEW_ICON_SIZE, Qt::KeepAspectRatio ).expandedTo( QSize( 1, 1 ) ) );
  QImage image;
  // Also enlarges small pictures, so 10 x 10 becomes 30 x 30. The fast transformation trades
  // smoothness for speed.
  if ( reader.read( &image ) )
    file.image = image.scaled( PREVIEW_ICON_SIZE, PREVIEW_ICON_SIZE, Qt::KeepAspectRatio, Qt::FastTransformation );
  return file;
}

// The panel's side of one directory, used in the GUI thread. What the worker needs is copied out
// of it or reached through the shared work, so a job can be dropped while its worker is still
// reading a file.
struct SkrComposerPictureWidget::PreviewJob
{
  QString directory;
  //! The directory's files (absolute paths), in the order the file system gives.
  QStringList files;
  //! Null until the worker starts on the directory.
  std::shared_ptr<PreviewWork> work;
  // The dialog is a child of the panel; should it be deleted elsewhere, this turns null and
  // takeMadePreviews() treats the job as aborted.
  QPointer<QProgressDialog> progress;
  //! Files taken from the worker so far.
  int handled = 0;
};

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
  mPreviewListWidget->setIconSize( QSize( PREVIEW_ICON_SIZE, PREVIEW_ICON_SIZE ) );
  mPreviewTimer.setInterval( PREVIEW_COLLECT_INTERVAL );
  connect( &mPreviewTimer, &QTimer::timeout, this, &SkrComposerPictureWidget::takeMadePreviews );

  if ( picture )
  {
    // The panel's own edits can come back through these signals, so setGuiElementValues() has to
    // fill the controls without triggering their slots again.
    connect( picture, &SkrComposerItem::itemChanged, this, &SkrComposerPictureWidget::setGuiElementValues );
    connect( picture, &SkrComposerItem::rotationChanged, this, &SkrComposerPictureWidget::setGuiElementValues );
  }
}

SkrComposerPictureWidget::~SkrComposerPictureWidget()
{
  // A worker still reading keeps its share of the work alive through its own pointer. Marking the
  // work cancelled lets it stop at the next file without the panel waiting for it.
  cancelPreviewJobs();
}

// Copies the picture's state into the controls. Signals stay blocked throughout, because setting
// the rotation or the check box would otherwise run the slots below and open undo commands for a
// mere refresh.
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
  // Six significant digits are shown: 123.45678 reads as 123.457.
  mWidthLineEdit->setText( QString::number( mPicture->rect().width(), 'g', 6 ) );
  mHeightLineEdit->setText( QString::number( mPicture->rect().height(), 'g', 6 ) );
  mRotationSpinBox->setValue( mPicture->rotation() );
  refreshMapComboBox();
  // While the picture follows a map, the rotation comes from that map, so the spin box is locked
  // and the map list opened; without a map it is the other way round.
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

// Rebuilds the map list and picks the current entry: the followed map first, else the entry that
// was current before, else the first map. With no maps the index stays -1.
void SkrComposerPictureWidget::refreshMapComboBox()
{
  // The earlier state is restored at the end instead of plain unblocking, because
  // setGuiElementValues() calls this while it holds the signals blocked itself.
  const bool wasBlocked = mComposerMapComboBox->blockSignals( true );
  // Has to be read before clear(), which drops the entry and its data. The map id is kept rather
  // than the row, as rows can shift when maps come or go.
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
  // The composition's maps may have changed while the panel was hidden, so the list is rebuilt
  // before it is seen.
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
  // Cancelling the dialog returns an empty path, and the picture keeps its file.
  if ( filePath.isEmpty() )
    return;
  if ( !pictureFileUsable( filePath ) )
  {
    SkrShownText::critical( nullptr, QStringLiteral( "Invalid file" ), QStringLiteral( "Error, file does not exist or is not readable" ) );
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
  // editingFinished is also sent when the field merely loses focus. Without this test that would
  // record an undo command, or report an error for a file that has since gone missing, though
  // nothing was edited.
  if ( filePath == mPicture->pictureFile() )
    return;
  if ( !pictureFileUsable( filePath ) )
  {
    SkrShownText::critical( nullptr, QStringLiteral( "Invalid file" ), QStringLiteral( "Error, file does not exist or is not readable" ) );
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
  // The translation of the item's transform supplies the top left corner, so just the width
  // changes: a 100 x 50 picture at (10, 20) given width 40 gets the rectangle (10, 20, 40, 50).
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
  // As for the width, the corner comes from the transform and the other side is passed on
  // unchanged.
  mPicture->setSceneRect( QRectF( mPicture->transform().dx(), mPicture->transform().dy(), rect.width(), newHeight ) );
  mPicture->endCommand();
}

void SkrComposerPictureWidget::on_mRotationSpinBox_valueChanged( double d )
{
  if ( !mPicture )
    return;
  // A spin box reports each step while the user turns it, so this command carries a merge context,
  // which the one-off edits do without.
  mPicture->beginCommand( tr( "Picture rotation changed" ), SkrComposerMergeCommand::ComposerPictureRotation );
  mPicture->setRotation( d );
  mPicture->update();
  mPicture->endCommand();
}

void SkrComposerPictureWidget::on_mPreviewListWidget_currentItemChanged( QListWidgetItem *current, QListWidgetItem *previous )
{
  // The list reports a null current item when it becomes empty, for instance on clear(); the
  // picture then keeps its file.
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
  loadPreviewDirectory( directory );

  QSettings settings;
  QStringList userDirs = settings.value( QLatin1String( PICTURE_DIRECTORIES_KEY ), QStringList() ).toStringList();
  // The saved list holds a directory once, however often it is added.
  if ( !userDirs.contains( directory ) )
  {
    userDirs.append( directory );
    settings.setValue( QLatin1String( PICTURE_DIRECTORIES_KEY ), userDirs );
  }
}

void SkrComposerPictureWidget::on_mRemoveDirectoryButton_clicked()
{
  // Read before the entry is removed, since the combo box then moves on to another text.
  const QString directoryToRemove = mSearchDirectoriesComboBox->currentText();
  if ( directoryToRemove.isEmpty() )
    return;
  mSearchDirectoriesComboBox->removeItem( mSearchDirectoriesComboBox->currentIndex() );
  // Has to go along with removing the icons: a job left running would add its remaining pictures
  // on a later timer tick.
  cancelPreviewJobs( directoryToRemove );

  // Runs from the end, because taking a row out shifts the rows after it.
  for ( int i = mPreviewListWidget->count() - 1; i >= 0; --i )
  {
    QListWidgetItem *item = mPreviewListWidget->item( i );
    // takeItem() hands the item over to the caller, so it has to be deleted here.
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
    // Passing -1 means that no map is followed, so the rotation can be typed in again.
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
  // The list may be older than the composition, so the id is looked up again before the picture is
  // told to follow that map.
  if ( !ok || !mPicture->composition()->getComposerMapById( id ) )
    return;
  mPicture->beginCommand( tr( "Rotation map changed" ) );
  mPicture->setRotationMap( id );
  mPicture->update();
  mPicture->endCommand();
}

// Queues the directory and returns 0, or returns 1 when it is not a readable directory. The file
// names are collected at once but the pictures are read later, so 0 says nothing about whether a
// preview will appear.
int SkrComposerPictureWidget::loadPreviewDirectory( const QString &dirPath )
{
  const QFileInfo directoryInfo( dirPath );
  if ( !directoryInfo.exists() || !directoryInfo.isDir() || !directoryInfo.isReadable() )
    return 1;

  std::shared_ptr<PreviewJob> job = std::make_shared<PreviewJob>();
  job->directory = dirPath;
  const QFileInfoList fileList = QDir( dirPath ).entryInfoList( QDir::Files );
  for ( const QFileInfo &fileInfo : fileList )
    job->files << fileInfo.absoluteFilePath();
  mPreviewJobs << job;
  startPreviewJob();
  return 0;
}

// Starts the first job in the queue, and does nothing if that job already has its work. This makes
// it harmless to call after each change of the queue.
void SkrComposerPictureWidget::startPreviewJob()
{
  if ( mPreviewJobs.isEmpty() || mPreviewJobs.first()->work )
    return;
  PreviewJob &job = *mPreviewJobs.first();
  job.work = std::make_shared<PreviewWork>();
  // not modal: setting its value never lets events through
  job.progress = new QProgressDialog( QStringLiteral( "Adding Icons..." ), QStringLiteral( "Abort" ), 0,
                                      std::max( 0, job.files.size() - 1 ), this );
  job.progress->setWindowModality( Qt::NonModal );
  if ( !job.files.isEmpty() )
    SkrShownText::setLabelText( job.progress, tr( "Creating icon for file %1" ).arg( QFileInfo( job.files.first() ).fileName() ) );
  job.progress->setValue( 0 );

  // The worker gets its own pointer and its own copy of the file list; it holds no reference to
  // the panel or the job, either of which may be gone before it ends.
  const std::shared_ptr<PreviewWork> work = job.work;
  const QStringList files = job.files;
  previewThreads()->start( [work, files]
  {
    for ( const QString &path : files )
    {
      // a panel gone, or the application ending, leaves the rest of the directory
      if ( work->cancelled || sPreviewThreadsStopping )
        return;
      PreviewWork::File made = PreviewWork::read( path );
      // Locked after the file has been read, so the panel does not wait for slow reading, just for
      // the append.
      const QMutexLocker locker( &work->mutex );
      work->made << made;
    }
  } );
  // Also needed for an empty directory: the worker has nothing to append, and the first tick finds
  // 0 of 0 files handled and finishes the job.
  mPreviewTimer.start();
}

void SkrComposerPictureWidget::takeMadePreviews()
{
  if ( mPreviewJobs.isEmpty() || !mPreviewJobs.first()->work )
  {
    mPreviewTimer.stop();
    return;
  }
  PreviewJob &job = *mPreviewJobs.first();
  if ( !job.progress || job.progress->wasCanceled() )
  {
    // "Abort": the entries made so far stay, the next directory follows
    finishPreviewJob();
    return;
  }

  // Swapping takes the whole batch and leaves the worker an empty vector, so the lock is held
  // briefly and the icons are built outside it.
  QVector<PreviewWork::File> made;
  {
    const QMutexLocker locker( &job.work->mutex );
    made.swap( job.work->made );
  }
  for ( const PreviewWork::File &file : qAsConst( made ) )
  {
    if ( file.image.isNull() )
      continue;
    const QIcon icon( QPixmap::fromImage( file.image ) );
    // Constructing the item with the list as parent appends it and gives the list ownership.
    QListWidgetItem *listItem = new QListWidgetItem( mPreviewListWidget );
    listItem->setFlags( Qt::ItemIsSelectable | Qt::ItemIsEnabled );
    listItem->setIcon( icon );
    listItem->setText( QString() );
    // The icon has no text, so this path is what selecting a preview and removing a directory go
    // by.
    listItem->setData( Qt::UserRole, file.path );
  }
  // Counts the files without a picture too; otherwise a directory holding one text file would
  // never reach its total.
  job.handled += made.size();
  if ( job.handled >= job.files.size() )
  {
    finishPreviewJob();
    return;
  }
  // Names the file that comes next: after 3 of 5 files, index 3 is the fourth. The return above
  // keeps the index within the list.
  SkrShownText::setLabelText( job.progress, tr( "Creating icon for file %1" ).arg( QFileInfo( job.files.at( job.handled ) ).fileName() ) );
  job.progress->setValue( job.handled );
}

void SkrComposerPictureWidget::finishPreviewJob()
{
  // The job leaves the queue before startPreviewJob() runs, which would otherwise see a first job
  // with work and start nothing. The local pointer keeps it alive until the end of this method.
  const std::shared_ptr<PreviewJob> job = mPreviewJobs.takeFirst();
  // Stops the worker after an abort; when all files are handled it has no further effect.
  job->work->cancelled = true;
  delete job->progress.data();
  if ( mPreviewJobs.isEmpty() )
    mPreviewTimer.stop();
  else
    startPreviewJob();
}

// Drops the jobs whose directory starts with the prefix, waiting ones as well as the running one.
// If the running one goes, the next waiting job starts; if it stays, startPreviewJob() leaves it
// alone.
void SkrComposerPictureWidget::cancelPreviewJobs( const QString &prefix )
{
  for ( int i = mPreviewJobs.size() - 1; i >= 0; --i )
  {
    const std::shared_ptr<PreviewJob> job = mPreviewJobs.at( i );
    if ( !job->directory.startsWith( prefix ) )
      continue;
    // A job still waiting has no work yet.
    if ( job->work )
      job->work->cancelled = true;
    delete job->progress.data();
    mPreviewJobs.removeAt( i );
  }
  if ( mPreviewJobs.isEmpty() )
    mPreviewTimer.stop();
  else
    startPreviewJob();
}

void SkrComposerPictureWidget::loadStandardPreviewDirectories()
{
  // Jobs are cancelled before the list is cleared, so that pictures of the previous loading do not
  // turn up among the new ones.
  cancelPreviewJobs();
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
    // Goes one level down: deeper directories are not searched.
    const QFileInfoList subDirectories = svgDirectory.entryInfoList( QDir::Dirs | QDir::NoDotAndDotDot );
    for ( const QFileInfo &subDirectory : subDirectories )
    {
      if ( loadPreviewDirectory( subDirectory.absoluteFilePath() ) == 0 )
        mSearchDirectoriesComboBox->addItem( subDirectory.absoluteFilePath() );
    }
  }

  const QStringList userDirs = QSettings().value( QLatin1String( PICTURE_DIRECTORIES_KEY ), QStringList() ).toStringList();
  for ( const QString &directory : userDirs )
  {
    loadPreviewDirectory( directory );
    // Listed even if it cannot be read at the moment, so the user can still select and remove it.
    mSearchDirectoriesComboBox->addItem( directory );
  }
}
