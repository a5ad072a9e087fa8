#ifndef SKRTIP_H
#define SKRTIP_H

#include <QString>

//! One tip of the day: a plain-text title and an HTML body.
struct SkrTip
{
  QString title;
  QString content;
};

#endif // SKRTIP_H
