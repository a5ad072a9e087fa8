#ifndef SKRRESOURCES_H
#define SKRRESOURCES_H

//! Registers the compiled-in images (icons, splash) with the resource system.
void skerryInitResources();

#endif
