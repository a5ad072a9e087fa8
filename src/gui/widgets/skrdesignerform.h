#ifndef SKRDESIGNERFORM_H
#define SKRDESIGNERFORM_H

#include "skerry_gui_export.h"

#include <QByteArray>
#include <QString>

class QWidget;

/**
 * Builds the widgets of a designer form (a ".ui" file) a layer or an annotation names.
 *
 * The form is read as data (a regular file only, bounded in size) and handed to the form
 * loader as bytes; the pictures it names (pixmaps and icons) are looked at the same way
 * first: one that is not a regular file is left out of the form, and so is an SVG drawing
 * that references a picture which is not (the SVG reader opens those by itself), so that no
 * pipe or device is opened when the widgets are made. No designer plugin is loaded: a custom widget
 * becomes the widget it extends.
 */
class SKERRY_GUI_EXPORT SkrDesignerForm
{
  public:
    //! The largest form read, in bytes.
    static qint64 maxSize() { return qint64( 16 ) * 1024 * 1024; }

    /**
     * The widget of the form in the file \a uiFile, with the parent \a parent; null, with
     * the reason in \a error, when the file cannot be read or holds no form. Relative names
     * inside the form are taken from the form's folder.
     */
    static QWidget *load( const QString &uiFile, QWidget *parent = nullptr, QString *error = nullptr );

    /**
     * The form \a data with every picture it names checked: names relative to \a folder are
     * made absolute, and a picture that is not a regular file, or an SVG drawing that
     * references one, is left out (the reason added to \a skipped). Empty when \a data is
     * no XML document.
     */
    static QByteArray checkedPictures( const QByteArray &data, const QString &folder, QStringList *skipped = nullptr );
};

#endif // SKRDESIGNERFORM_H
