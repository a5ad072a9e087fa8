/*
 * Words the errors for texts and trees that pass the limits of SkrParseDepth.
 */
#include "skrparsedepth.h"

#include <QCoreApplication>

QString SkrParseDepth::message() const
{
  // Nesting is tested first because each nested level also adds to the height.
  if ( mCounts.nesting > maxNesting() )
    return QCoreApplication::translate( "SkrParseDepth", "the text nests more than %1 levels deep" ).arg( maxNesting() );
  return QCoreApplication::translate( "SkrParseDepth", "the text chains more than %1 operators" ).arg( maxHeight() );
}

QString SkrParseDepth::treeTooHighMessage()
{
  return QCoreApplication::translate( "SkrParseDepth", "the tree is more than %1 levels high, more than a parsed text may make" ).arg( maxHeight() );
}
