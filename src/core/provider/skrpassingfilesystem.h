/*
 * Forwards GDAL's virtual file operations to one wrapped handler, so that a derived layer need
 * only write the calls it changes. A call arrives through the VSIFilesystemHandler interface, runs
 * the derived override if there is one, and otherwise goes with unchanged arguments to mInner,
 * whose result comes back as it is. The only state is that pointer, set at construction. A virtual
 * not forwarded here would get the base class's default answer instead of the wrapped handler's.
 */
#ifndef SKRPASSINGFILESYSTEM_H
#define SKRPASSINGFILESYSTEM_H

#include <cpl_vsi_virtual.h>

#include <string>

/**
 * A file system of GDAL's put in front of another one (the one installed before it under the
 * same prefix): every call goes on to it as it is. What a layer in front does of its own
 * (counting what an open reads, keeping a source to its place, guarding the names a write
 * touches) it overrides; the rest passes. The file system behind is not deleted with it.
 */
class SkrPassingFileSystem : public VSIFilesystemHandler
{
  public:
    // The handler must not be null and must outlive this object: the methods below use it without
    // a test. Putting the layer under a prefix is left to the caller.
    explicit SkrPassingFileSystem( VSIFilesystemHandler *inner )
      : mInner( inner )
    {}
    SkrPassingFileSystem( const SkrPassingFileSystem & ) = delete;
    SkrPassingFileSystem &operator=( const SkrPassingFileSystem & ) = delete;

    VSIVirtualHandle *Open( const char *name, const char *access, bool setError, CSLConstList options ) override
    {
      // The handle is the inner handler's own, so later reads and writes on it do not come back
      // through this class. A layer that watches them has to return a handle of its own around
      // this one.
      return mInner->Open( name, access, setError, options );
    }
    int Stat( const char *name, VSIStatBufL *buf, int flags ) override { return mInner->Stat( name, buf, flags ); }
    int Unlink( const char *name ) override { return mInner->Unlink( name ); }
    int *UnlinkBatch( CSLConstList files ) override { return mInner->UnlinkBatch( files ); }
    int Mkdir( const char *name, long mode ) override { return mInner->Mkdir( name, mode ); }
    int Rmdir( const char *name ) override { return mInner->Rmdir( name ); }
    // What the inner handler calls on itself stays there: a layer that overrides only Unlink()
    // does not see files removed by this call, and has to override it as well.
    int RmdirRecursive( const char *name ) override { return mInner->RmdirRecursive( name ); }
    char **ReadDir( const char *name ) override { return mInner->ReadDir( name ); }
    char **ReadDirEx( const char *name, int maxFiles ) override { return mInner->ReadDirEx( name, maxFiles ); }
    char **SiblingFiles( const char *name ) override { return mInner->SiblingFiles( name ); }
    int Rename( const char *from, const char *to ) override { return mInner->Rename( from, to ); }
    int IsCaseSensitive( const char *name ) override { return mInner->IsCaseSensitive( name ); }
    GIntBig GetDiskFreeSpace( const char *name ) override { return mInner->GetDiskFreeSpace( name ); }
    int SupportsSparseFiles( const char *name ) override { return mInner->SupportsSparseFiles( name ); }
    int HasOptimizedReadMultiRange( const char *name ) override { return mInner->HasOptimizedReadMultiRange( name ); }
    const char *GetActualURL( const char *name ) override { return mInner->GetActualURL( name ); }
    const char *GetOptions() override { return mInner->GetOptions(); }
    char *GetSignedURL( const char *name, CSLConstList options ) override { return mInner->GetSignedURL( name, options ); }
    bool Sync( const char *source, const char *target, const char *const *options, GDALProgressFunc progress, void *data, char ***outputs ) override
    {
      return mInner->Sync( source, target, options, progress, data, outputs );
    }
    VSIDIR *OpenDir( const char *name, int depth, const char *const *options ) override { return mInner->OpenDir( name, depth, options ); }
    char **GetFileMetadata( const char *name, const char *domain, CSLConstList options ) override { return mInner->GetFileMetadata( name, domain, options ); }
    bool SetFileMetadata( const char *name, CSLConstList metadata, const char *domain, CSLConstList options ) override
    {
      return mInner->SetFileMetadata( name, metadata, domain, options );
    }
    bool AbortPendingUploads( const char *name ) override { return mInner->AbortPendingUploads( name ); }
    std::string GetStreamingFilename( const std::string &name ) const override { return mInner->GetStreamingFilename( name ); }
    // This and the Supports... answers describe the inner handler; a layer whose Open() behaves
    // differently has to override them to match.
    bool IsLocal( const char *name ) override { return mInner->IsLocal( name ); }
    bool SupportsSequentialWrite( const char *name, bool allowTemp ) override { return mInner->SupportsSequentialWrite( name, allowTemp ); }
    bool SupportsRandomWrite( const char *name, bool allowTemp ) override { return mInner->SupportsRandomWrite( name, allowTemp ); }
    bool SupportsRead( const char *name ) override { return mInner->SupportsRead( name ); }

  protected:
    // Protected so that an override can do its own part and then pass the call on; not owned.
    VSIFilesystemHandler *mInner = nullptr;
};

#endif // SKRPASSINGFILESYSTEM_H
