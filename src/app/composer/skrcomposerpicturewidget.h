#ifndef SKRCOMPOSERPICTUREWIDGET_H
#define SKRCOMPOSERPICTUREWIDGET_H

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

#include "ui_skrcomposerpicturewidgetbase.h"

class QListWidgetItem;
class SkrComposerPicture;

/**
 * The property panel of a composer picture: the file (typed, browsed or picked from a
 * preview of the SVG and image files of the search directories), width, height and
 * rotation, which can follow a map of the composition; and the general options page. Each
 * change runs inside one undo command of the picture.
 *
 * The search directories are the standard SVG directories with their direct subdirectories
 * and the user's own ones (settings "/Composer/PictureWidgetDirectories").
 *
 * The preview fills in the background, a directory at a time, behind an "Adding Icons..."
 * progress dialog whose Abort skips the rest of that directory: a worker thread reads the
 * files and scales the pictures, the panel makes the icons from what the worker has done
 * whenever the event loop comes round to it. Nothing here lets events through from inside
 * a caller (the window's handler of a new picture runs inside the composer view's mouse
 * handler), and the panel may go at any time: its worker stops at the next file.
 */
class SkrComposerPictureWidget : public QWidget, public Ui::SkrComposerPictureWidgetBase
{
    Q_OBJECT

  public:
    explicit SkrComposerPictureWidget( SkrComposerPicture *picture );
    ~SkrComposerPictureWidget() override;

    //! Fills the preview and the search directories (the composer window asks once).
    void loadStandardPreviewDirectories();
    /**
     * Adds the SVG and image files of \a dirPath to the preview; 1 when the directory does
     * not exist or cannot be read, 0 otherwise (also when the user aborted).
     */
    int loadPreviewDirectory( const QString &dirPath );
    //! Whether preview icons are still being made.
    bool isLoadingPreviews() const { return !mPreviewJobs.isEmpty(); }

  public slots:
    void on_mPictureBrowseButton_clicked();
    void on_mPictureLineEdit_editingFinished();
    void on_mWidthLineEdit_editingFinished();
    void on_mHeightLineEdit_editingFinished();
    void on_mRotationSpinBox_valueChanged( double d );
    void on_mPreviewListWidget_currentItemChanged( QListWidgetItem *current, QListWidgetItem *previous );
    void on_mAddDirectoryButton_clicked();
    void on_mRemoveDirectoryButton_clicked();
    void on_mRotationFromComposerMapCheckBox_stateChanged( int state );
    void on_mComposerMapComboBox_activated( int index );

  protected:
    void showEvent( QShowEvent *event ) override;

  private slots:
    void setGuiElementValues();
    //! Puts what the worker has done of the current directory into the preview.
    void takeMadePreviews();

  private:
    struct PreviewWork;
    struct PreviewJob;

    //! Starts the worker on the first waiting directory, unless one is at work.
    void startPreviewJob();
    //! Ends the first directory's loading (done or aborted) and goes on with the next.
    void finishPreviewJob();
    //! Stops loading the directories whose path begins with \a prefix (every one for an empty prefix).
    void cancelPreviewJobs( const QString &prefix = QString() );

    //! Lists the composition's maps again, the one the picture follows current.
    void refreshMapComboBox();
    //! Makes \a filePath the picture inside the command "Picture changed".
    void applyPictureFile( const QString &filePath );

    QPointer<SkrComposerPicture> mPicture;
    //! The directories to load, in order; the first one is at work.
    QList<std::shared_ptr<PreviewJob>> mPreviewJobs;
    //! Collects the worker's results while a directory loads.
    QTimer mPreviewTimer;
};

#endif // SKRCOMPOSERPICTUREWIDGET_H
