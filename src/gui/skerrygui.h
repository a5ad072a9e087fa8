#ifndef SKERRYGUI_H
#define SKERRYGUI_H

#include <QPair>
#include <QString>
#include <QStringList>

#include "skerry_gui_export.h"

class QWidget;

/**
 * File dialogs shared by the application's dialogs.
 */
namespace SkerryGui
{
  /**
   * Asks for one or more existing files to open, starting in the directory and with the
   * filter used last under \a filterName (settings "/UI/" + filterName + "Dir" and
   * "/UI/" + filterName), and remembers the chosen directory and filter there.
   *
   * \param filterName name under which directory and filter are remembered
   * \param filters file dialog filters, separated by ";;"
   * \param selectedFiles receives the chosen files (empty when cancelled)
   * \param enc the text encoding: when not empty, the dialog offers an encoding chooser
   *        preset to it and returns the choice in it
   * \param title the dialog's title
   * \param cancelAll whether the dialog offers a "Cancel All" button
   * \returns true only when the user pressed "Cancel All"
   */
  SKERRY_GUI_EXPORT bool openFilesRememberingFilter( const QString &filterName, const QString &filters,
      QStringList &selectedFiles, QString &enc, const QString &title, bool cancelAll = false );

  /**
   * Asks for the name of an image file to save, offering every format the image writer
   * supports and remembering the directory and format used last (settings
   * "/UI/lastSaveAsImageDir" and "/UI/lastSaveAsImageFilter").
   *
   * \returns the file name (empty when cancelled) and the image format to write it in;
   * a name without the format's extension gets it added, and a name whose extension is
   * another writable format is written in that format.
   */
  SKERRY_GUI_EXPORT QPair<QString, QString> getSaveAsImageName( QWidget *parent, const QString &message );

  //! A dialog filter "description (*.ext *.EXT)" for the extension \a extension.
  SKERRY_GUI_EXPORT QString createFileFilter( const QString &description, const QString &extension );
}

#endif
