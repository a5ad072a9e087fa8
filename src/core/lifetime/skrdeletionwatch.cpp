/*
 * Passes deletion reports to the one installed watcher, loading its pointer once so that a
 * concurrent removal cannot cause a null call.
 */
#include "skrdeletionwatch.h"

namespace
{
  std::atomic<SkrDeletionWatch::Watcher> sWatcher { nullptr };
}

std::atomic<bool> SkrDeletionWatch::sWatched[SkrDeletionWatch::KindCount] {};

void SkrDeletionWatch::setWatcher( Watcher watcher )
{
  sWatcher.store( watcher );
}

void SkrDeletionWatch::report( Kind kind, void *object )
{
  if ( Watcher watcher = sWatcher.load() )
    watcher( kind, object );
}
