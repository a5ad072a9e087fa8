/*
 * Passes parent and window flags to QDialog; subclasses implement apply().
 */
#include "skrapplydialog.h"

SkrApplyDialog::SkrApplyDialog( QWidget *parent, Qt::WindowFlags f )
  : QDialog( parent, f )
{
}

SkrApplyDialog::~SkrApplyDialog() = default;
