/*
 * Passes reported deletions to one process-wide watcher, loaded once per call so the pointer
 * tested is the one called.
 */
#include "skrdeletionwatch.h"

#include <atomic>

namespace
{
  std::atomic<SkrDeletionWatch::Watcher> sWatcher { nullptr };
}

void SkrDeletionWatch::setWatcher( Watcher watcher )
{
  sWatcher.store( watcher );
}

void SkrDeletionWatch::deleted( Kind kind, void *object )
{
  if ( Watcher watcher = sWatcher.load() )
    watcher( kind, object );
}
