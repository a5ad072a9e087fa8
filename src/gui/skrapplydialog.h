#ifndef SKRAPPLYDIALOG_H
#define SKRAPPLYDIALOG_H

#include <QDialog>

#include "skerry_gui_export.h"

/**
 * A settings page that writes what it shows to its object only when told to: the host
 * (for example the vector layer properties) embeds it and calls apply() when the user
 * applies its own settings.
 */
class SKERRY_GUI_EXPORT SkrApplyDialog : public QDialog
{
    Q_OBJECT

  public:
    explicit SkrApplyDialog( QWidget *parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags() );
    ~SkrApplyDialog() override;

    //! Writes the page's settings to its object.
    virtual void apply() const = 0;
};

#endif // SKRAPPLYDIALOG_H
