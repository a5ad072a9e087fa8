#ifndef SKRDETAILEDITEMDATA_H
#define SKRDETAILEDITEMDATA_H

#include <QMetaType>
#include <QString>

#include "skerry_gui_export.h"

/**
 * What a row of a detailed list shows (see SkrDetailedItemDelegate): a title, a detail
 * text, a category line, an icon and a check box. Stored by value in an item's user role.
 */
class SKERRY_GUI_EXPORT SkrDetailedItemData
{
  public:
    SkrDetailedItemData() = default;

    void setTitle( const QString &title ) { mTitle = title; }
    void setDetail( const QString &detail ) { mDetail = detail; }
    void setCategory( const QString &category ) { mCategory = category; }
    //! Path of the icon image (a file or a resource).
    void setIcon( const QString &iconPath ) { mIconPath = iconPath; }
    void setCheckable( bool checkable ) { mCheckableFlag = checkable; }
    void setChecked( bool checked ) { mCheckedFlag = checked; }
    //! Whether the row may be ticked or cleared by the user; a disabled row is drawn greyed.
    void setEnabled( bool enabled ) { mEnabledFlag = enabled; }
    //! Kept for the rows' owners; the delegate paints every row the same way.
    void setRenderAsWidget( bool flag ) { mRenderAsWidgetFlag = flag; }

    QString title() const { return mTitle; }
    QString detail() const { return mDetail; }
    QString category() const { return mCategory; }
    QString iconPath() const { return mIconPath; }
    bool isCheckable() const { return mCheckableFlag; }
    bool isChecked() const { return mCheckedFlag; }
    bool isEnabled() const { return mEnabledFlag; }
    bool isRenderedAsWidget() const { return mRenderAsWidgetFlag; }

  private:
    QString mTitle;
    QString mDetail;
    QString mCategory;
    QString mIconPath;
    bool mCheckableFlag = false;
    bool mCheckedFlag = false;
    bool mEnabledFlag = true;
    bool mRenderAsWidgetFlag = false;
};

Q_DECLARE_METATYPE( SkrDetailedItemData )

#endif
