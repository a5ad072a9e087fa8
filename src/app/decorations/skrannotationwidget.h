#ifndef SKRANNOTATIONWIDGET_H
#define SKRANNOTATIONWIDGET_H

#include <QWidget>

#include <memory>

#include "ui_skrannotationwidgetbase.h"

class SkrAnnotationItem;
class SkrMarkerSymbolV2;

/**
 * The settings every annotation item has, as a panel of the annotation dialogs: whether
 * the anchor stays at its map position, the marker symbol, the frame's border width and
 * colour. The panel works on copies; applyToItem() hands them to the item.
 */
class SkrAnnotationWidget : public QWidget, private Ui::SkrAnnotationWidgetBase
{
    Q_OBJECT

  public:
    SkrAnnotationWidget( SkrAnnotationItem *item, QWidget *parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags() );
    ~SkrAnnotationWidget() override;

    //! Writes the panel's settings to the item (nothing without an item).
    void applyToItem();

    //! The edited copy of the marker symbol (the panel's), or null.
    const SkrMarkerSymbolV2 *markerSymbol() const { return mMarkerSymbol.get(); }

  private slots:
    void on_mMapMarkerButton_clicked();
    void on_mFrameColorButton_clicked();

  private:
    //! Shows the marker copy's preview on its button.
    void refreshMarkerIcon();
    void setWidgetSignalsBlocked( bool block );

    SkrAnnotationItem *mItem = nullptr;
    std::unique_ptr<SkrMarkerSymbolV2> mMarkerSymbol;
};

#endif // SKRANNOTATIONWIDGET_H
