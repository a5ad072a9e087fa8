/*
 * Serves colour schemes from a text table embedded in the program. The first call parses the table
 * line by line into a nested map from scheme name to class count to colours, and later calls read
 * that same map. The three public methods are plain lookups in it, so they need no set-up call,
 * and nothing they share changes after the parse. A name or class count that is not in the table
 * yields an empty list, not an error. A new scheme needs new lines in the table but no change to
 * the parser.
 */
#include "skrcolorbrewerpalette.h"

#include <QHash>
#include <QMap>
#include <QString>

/*
 * Colour schemes from ColorBrewer 2.0.
 *
 * Copyright (c) 2002 Cynthia Brewer, Mark Harrower, and The Pennsylvania State University.
 * Licensed under the Apache License, Version 2.0: http://www.apache.org/licenses/LICENSE-2.0
 * Distributed on an "AS IS" BASIS, WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND.
 *
 * One variant a line: scheme name, class count, then the colours as hex RGB.
 */
static const char *const BREWER_DATA = R"BREWER(
Accent 3 7fc97f beaed4 fdc086
Accent 4 7fc97f beaed4 fdc086 ffff99
Accent 5 7fc97f beaed4 fdc086 ffff99 386cb0
Accent 6 7fc97f beaed4 fdc086 ffff99 386cb0 f0027f
Accent 7 7fc97f beaed4 fdc086 ffff99 386cb0 f0027f bf5b17
Accent 8 7fc97f beaed4 fdc086 ffff99 386cb0 f0027f bf5b17 666666
Blues 3 deebf7 9ecae1 3182bd
Blues 4 eff3ff bdd7e7 6baed6 2171b5
Blues 5 eff3ff bdd7e7 6baed6 3182bd 08519c
Blues 6 eff3ff c6dbef 9ecae1 6baed6 3182bd 08519c
Blues 7 eff3ff c6dbef 9ecae1 6baed6 4292c6 2171b5 084594
Blues 8 f7fbff deebf7 c6dbef 9ecae1 6baed6 4292c6 2171b5 084594
Blues 9 f7fbff deebf7 c6dbef 9ecae1 6baed6 4292c6 2171b5 08519c 08306b
BrBG 3 d8b365 f5f5f5 5ab4ac
BrBG 4 a6611a dfc27d 80cdc1 018571
BrBG 5 a6611a dfc27d f5f5f5 80cdc1 018571
BrBG 6 8c510a d8b365 f6e8c3 c7eae5 5ab4ac 01665e
BrBG 7 8c510a d8b365 f6e8c3 f5f5f5 c7eae5 5ab4ac 01665e
BrBG 8 8c510a bf812d dfc27d f6e8c3 c7eae5 80cdc1 35978f 01665e
BrBG 9 8c510a bf812d dfc27d f6e8c3 f5f5f5 c7eae5 80cdc1 35978f 01665e
BrBG 10 543005 8c510a bf812d dfc27d f6e8c3 c7eae5 80cdc1 35978f 01665e 003c30
BrBG 11 543005 8c510a bf812d dfc27d f6e8c3 f5f5f5 c7eae5 80cdc1 35978f 01665e 003c30
BuGn 3 e5f5f9 99d8c9 2ca25f
BuGn 4 edf8fb b2e2e2 66c2a4 238b45
BuGn 5 edf8fb b2e2e2 66c2a4 2ca25f 006d2c
BuGn 6 edf8fb ccece6 99d8c9 66c2a4 2ca25f 006d2c
BuGn 7 edf8fb ccece6 99d8c9 66c2a4 41ae76 238b45 005824
BuGn 8 f7fcfd e5f5f9 ccece6 99d8c9 66c2a4 41ae76 238b45 005824
BuGn 9 f7fcfd e5f5f9 ccece6 99d8c9 66c2a4 41ae76 238b45 006d2c 00441b
BuPu 3 e0ecf4 9ebcda 8856a7
BuPu 4 edf8fb b3cde3 8c96c6 88419d
BuPu 5 edf8fb b3cde3 8c96c6 8856a7 810f7c
BuPu 6 edf8fb bfd3e6 9ebcda 8c96c6 8856a7 810f7c
BuPu 7 edf8fb bfd3e6 9ebcda 8c96c6 8c6bb1 88419d 6e016b
BuPu 8 f7fcfd e0ecf4 bfd3e6 9ebcda 8c96c6 8c6bb1 88419d 6e016b
BuPu 9 f7fcfd e0ecf4 bfd3e6 9ebcda 8c96c6 8c6bb1 88419d 810f7c 4d004b
Dark2 3 1b9e77 d95f02 7570b3
Dark2 4 1b9e77 d95f02 7570b3 e7298a
Dark2 5 1b9e77 d95f02 7570b3 e7298a 66a61e
Dark2 6 1b9e77 d95f02 7570b3 e7298a 66a61e e6ab02
Dark2 7 1b9e77 d95f02 7570b3 e7298a 66a61e e6ab02 a6761d
Dark2 8 1b9e77 d95f02 7570b3 e7298a 66a61e e6ab02 a6761d 666666
GnBu 3 e0f3db a8ddb5 43a2ca
GnBu 4 f0f9e8 bae4bc 7bccc4 2b8cbe
GnBu 5 f0f9e8 bae4bc 7bccc4 43a2ca 0868ac
GnBu 6 f0f9e8 ccebc5 a8ddb5 7bccc4 43a2ca 0868ac
GnBu 7 f0f9e8 ccebc5 a8ddb5 7bccc4 4eb3d3 2b8cbe 08589e
GnBu 8 f7fcf0 e0f3db ccebc5 a8ddb5 7bccc4 4eb3d3 2b8cbe 08589e
GnBu 9 f7fcf0 e0f3db ccebc5 a8ddb5 7bccc4 4eb3d3 2b8cbe 0868ac 084081
Greens 3 e5f5e0 a1d99b 31a354
Greens 4 edf8e9 bae4b3 74c476 238b45
Greens 5 edf8e9 bae4b3 74c476 31a354 006d2c
Greens 6 edf8e9 c7e9c0 a1d99b 74c476 31a354 006d2c
Greens 7 edf8e9 c7e9c0 a1d99b 74c476 41ab5d 238b45 005a32
Greens 8 f7fcf5 e5f5e0 c7e9c0 a1d99b 74c476 41ab5d 238b45 005a32
Greens 9 f7fcf5 e5f5e0 c7e9c0 a1d99b 74c476 41ab5d 238b45 006d2c 00441b
Greys 3 f0f0f0 bdbdbd 636363
Greys 4 f7f7f7 cccccc 969696 525252
Greys 5 f7f7f7 cccccc 969696 636363 252525
Greys 6 f7f7f7 d9d9d9 bdbdbd 969696 636363 252525
Greys 7 f7f7f7 d9d9d9 bdbdbd 969696 737373 525252 252525
Greys 8 ffffff f0f0f0 d9d9d9 bdbdbd 969696 737373 525252 252525
Greys 9 ffffff f0f0f0 d9d9d9 bdbdbd 969696 737373 525252 252525 000000
OrRd 3 fee8c8 fdbb84 e34a33
OrRd 4 fef0d9 fdcc8a fc8d59 d7301f
OrRd 5 fef0d9 fdcc8a fc8d59 e34a33 b30000
OrRd 6 fef0d9 fdd49e fdbb84 fc8d59 e34a33 b30000
OrRd 7 fef0d9 fdd49e fdbb84 fc8d59 ef6548 d7301f 990000
OrRd 8 fff7ec fee8c8 fdd49e fdbb84 fc8d59 ef6548 d7301f 990000
OrRd 9 fff7ec fee8c8 fdd49e fdbb84 fc8d59 ef6548 d7301f b30000 7f0000
Oranges 3 fee6ce fdae6b e6550d
Oranges 4 feedde fdbe85 fd8d3c d94701
Oranges 5 feedde fdbe85 fd8d3c e6550d a63603
Oranges 6 feedde fdd0a2 fdae6b fd8d3c e6550d a63603
Oranges 7 feedde fdd0a2 fdae6b fd8d3c f16913 d94801 8c2d04
Oranges 8 fff5eb fee6ce fdd0a2 fdae6b fd8d3c f16913 d94801 8c2d04
Oranges 9 fff5eb fee6ce fdd0a2 fdae6b fd8d3c f16913 d94801 a63603 7f2704
PRGn 3 af8dc3 f7f7f7 7fbf7b
PRGn 4 7b3294 c2a5cf a6dba0 008837
PRGn 5 7b3294 c2a5cf f7f7f7 a6dba0 008837
PRGn 6 762a83 af8dc3 e7d4e8 d9f0d3 7fbf7b 1b7837
PRGn 7 762a83 af8dc3 e7d4e8 f7f7f7 d9f0d3 7fbf7b 1b7837
PRGn 8 762a83 9970ab c2a5cf e7d4e8 d9f0d3 a6dba0 5aae61 1b7837
PRGn 9 762a83 9970ab c2a5cf e7d4e8 f7f7f7 d9f0d3 a6dba0 5aae61 1b7837
PRGn 10 40004b 762a83 9970ab c2a5cf e7d4e8 d9f0d3 a6dba0 5aae61 1b7837 00441b
PRGn 11 40004b 762a83 9970ab c2a5cf e7d4e8 f7f7f7 d9f0d3 a6dba0 5aae61 1b7837 00441b
Paired 3 a6cee3 1f78b4 b2df8a
Paired 4 a6cee3 1f78b4 b2df8a 33a02c
Paired 5 a6cee3 1f78b4 b2df8a 33a02c fb9a99
Paired 6 a6cee3 1f78b4 b2df8a 33a02c fb9a99 e31a1c
Paired 7 a6cee3 1f78b4 b2df8a 33a02c fb9a99 e31a1c fdbf6f
Paired 8 a6cee3 1f78b4 b2df8a 33a02c fb9a99 e31a1c fdbf6f ff7f00
Paired 9 a6cee3 1f78b4 b2df8a 33a02c fb9a99 e31a1c fdbf6f ff7f00 cab2d6
Paired 10 a6cee3 1f78b4 b2df8a 33a02c fb9a99 e31a1c fdbf6f ff7f00 cab2d6 6a3d9a
Paired 11 a6cee3 1f78b4 b2df8a 33a02c fb9a99 e31a1c fdbf6f ff7f00 cab2d6 6a3d9a ffff99
Paired 12 a6cee3 1f78b4 b2df8a 33a02c fb9a99 e31a1c fdbf6f ff7f00 cab2d6 6a3d9a ffff99 b15928
Pastel1 3 fbb4ae b3cde3 ccebc5
Pastel1 4 fbb4ae b3cde3 ccebc5 decbe4
Pastel1 5 fbb4ae b3cde3 ccebc5 decbe4 fed9a6
Pastel1 6 fbb4ae b3cde3 ccebc5 decbe4 fed9a6 ffffcc
Pastel1 7 fbb4ae b3cde3 ccebc5 decbe4 fed9a6 ffffcc e5d8bd
Pastel1 8 fbb4ae b3cde3 ccebc5 decbe4 fed9a6 ffffcc e5d8bd fddaec
Pastel1 9 fbb4ae b3cde3 ccebc5 decbe4 fed9a6 ffffcc e5d8bd fddaec f2f2f2
Pastel2 3 b3e2cd fdcdac cbd5e8
Pastel2 4 b3e2cd fdcdac cbd5e8 f4cae4
Pastel2 5 b3e2cd fdcdac cbd5e8 f4cae4 e6f5c9
Pastel2 6 b3e2cd fdcdac cbd5e8 f4cae4 e6f5c9 fff2ae
Pastel2 7 b3e2cd fdcdac cbd5e8 f4cae4 e6f5c9 fff2ae f1e2cc
Pastel2 8 b3e2cd fdcdac cbd5e8 f4cae4 e6f5c9 fff2ae f1e2cc cccccc
PiYG 3 e9a3c9 f7f7f7 a1d76a
PiYG 4 d01c8b f1b6da b8e186 4dac26
PiYG 5 d01c8b f1b6da f7f7f7 b8e186 4dac26
PiYG 6 c51b7d e9a3c9 fde0ef e6f5d0 a1d76a 4d9221
PiYG 7 c51b7d e9a3c9 fde0ef f7f7f7 e6f5d0 a1d76a 4d9221
PiYG 8 c51b7d de77ae f1b6da fde0ef e6f5d0 b8e186 7fbc41 4d9221
PiYG 9 c51b7d de77ae f1b6da fde0ef f7f7f7 e6f5d0 b8e186 7fbc41 4d9221
PiYG 10 8e0152 c51b7d de77ae f1b6da fde0ef e6f5d0 b8e186 7fbc41 4d9221 276419
PiYG 11 8e0152 c51b7d de77ae f1b6da fde0ef f7f7f7 e6f5d0 b8e186 7fbc41 4d9221 276419
PuBu 3 ece7f2 a6bddb 2b8cbe
PuBu 4 f1eef6 bdc9e1 74a9cf 0570b0
PuBu 5 f1eef6 bdc9e1 74a9cf 2b8cbe 045a8d
PuBu 6 f1eef6 d0d1e6 a6bddb 74a9cf 2b8cbe 045a8d
PuBu 7 f1eef6 d0d1e6 a6bddb 74a9cf 3690c0 0570b0 034e7b
PuBu 8 fff7fb ece7f2 d0d1e6 a6bddb 74a9cf 3690c0 0570b0 034e7b
PuBu 9 fff7fb ece7f2 d0d1e6 a6bddb 74a9cf 3690c0 0570b0 045a8d 023858
PuBuGn 3 ece2f0 a6bddb 1c9099
PuBuGn 4 f6eff7 bdc9e1 67a9cf 02818a
PuBuGn 5 f6eff7 bdc9e1 67a9cf 1c9099 016c59
PuBuGn 6 f6eff7 d0d1e6 a6bddb 67a9cf 1c9099 016c59
PuBuGn 7 f6eff7 d0d1e6 a6bddb 67a9cf 3690c0 02818a 016450
PuBuGn 8 fff7fb ece2f0 d0d1e6 a6bddb 67a9cf 3690c0 02818a 016450
PuBuGn 9 fff7fb ece2f0 d0d1e6 a6bddb 67a9cf 3690c0 02818a 016c59 014636
PuOr 3 f1a340 f7f7f7 998ec3
PuOr 4 e66101 fdb863 b2abd2 5e3c99
PuOr 5 e66101 fdb863 f7f7f7 b2abd2 5e3c99
PuOr 6 b35806 f1a340 fee0b6 d8daeb 998ec3 542788
PuOr 7 b35806 f1a340 fee0b6 f7f7f7 d8daeb 998ec3 542788
PuOr 8 b35806 e08214 fdb863 fee0b6 d8daeb b2abd2 8073ac 542788
PuOr 9 b35806 e08214 fdb863 fee0b6 f7f7f7 d8daeb b2abd2 8073ac 542788
PuOr 10 7f3b08 b35806 e08214 fdb863 fee0b6 d8daeb b2abd2 8073ac 542788 2d004b
PuOr 11 7f3b08 b35806 e08214 fdb863 fee0b6 f7f7f7 d8daeb b2abd2 8073ac 542788 2d004b
PuRd 3 e7e1ef c994c7 dd1c77
PuRd 4 f1eef6 d7b5d8 df65b0 ce1256
PuRd 5 f1eef6 d7b5d8 df65b0 dd1c77 980043
PuRd 6 f1eef6 d4b9da c994c7 df65b0 dd1c77 980043
PuRd 7 f1eef6 d4b9da c994c7 df65b0 e7298a ce1256 91003f
PuRd 8 f7f4f9 e7e1ef d4b9da c994c7 df65b0 e7298a ce1256 91003f
PuRd 9 f7f4f9 e7e1ef d4b9da c994c7 df65b0 e7298a ce1256 980043 67001f
Purples 3 efedf5 bcbddc 756bb1
Purples 4 f2f0f7 cbc9e2 9e9ac8 6a51a3
Purples 5 f2f0f7 cbc9e2 9e9ac8 756bb1 54278f
Purples 6 f2f0f7 dadaeb bcbddc 9e9ac8 756bb1 54278f
Purples 7 f2f0f7 dadaeb bcbddc 9e9ac8 807dba 6a51a3 4a1486
Purples 8 fcfbfd efedf5 dadaeb bcbddc 9e9ac8 807dba 6a51a3 4a1486
Purples 9 fcfbfd efedf5 dadaeb bcbddc 9e9ac8 807dba 6a51a3 54278f 3f007d
RdBu 3 ef8a62 f7f7f7 67a9cf
RdBu 4 ca0020 f4a582 92c5de 0571b0
RdBu 5 ca0020 f4a582 f7f7f7 92c5de 0571b0
RdBu 6 b2182b ef8a62 fddbc7 d1e5f0 67a9cf 2166ac
RdBu 7 b2182b ef8a62 fddbc7 f7f7f7 d1e5f0 67a9cf 2166ac
RdBu 8 b2182b d6604d f4a582 fddbc7 d1e5f0 92c5de 4393c3 2166ac
RdBu 9 b2182b d6604d f4a582 fddbc7 f7f7f7 d1e5f0 92c5de 4393c3 2166ac
RdBu 10 67001f b2182b d6604d f4a582 fddbc7 d1e5f0 92c5de 4393c3 2166ac 053061
RdBu 11 67001f b2182b d6604d f4a582 fddbc7 f7f7f7 d1e5f0 92c5de 4393c3 2166ac 053061
RdGy 3 ef8a62 ffffff 999999
RdGy 4 ca0020 f4a582 bababa 404040
RdGy 5 ca0020 f4a582 ffffff bababa 404040
RdGy 6 b2182b ef8a62 fddbc7 e0e0e0 999999 4d4d4d
RdGy 7 b2182b ef8a62 fddbc7 ffffff e0e0e0 999999 4d4d4d
RdGy 8 b2182b d6604d f4a582 fddbc7 e0e0e0 bababa 878787 4d4d4d
RdGy 9 b2182b d6604d f4a582 fddbc7 ffffff e0e0e0 bababa 878787 4d4d4d
RdGy 10 67001f b2182b d6604d f4a582 fddbc7 e0e0e0 bababa 878787 4d4d4d 1a1a1a
RdGy 11 67001f b2182b d6604d f4a582 fddbc7 ffffff e0e0e0 bababa 878787 4d4d4d 1a1a1a
RdPu 3 fde0dd fa9fb5 c51b8a
RdPu 4 feebe2 fbb4b9 f768a1 ae017e
RdPu 5 feebe2 fbb4b9 f768a1 c51b8a 7a0177
RdPu 6 feebe2 fcc5c0 fa9fb5 f768a1 c51b8a 7a0177
RdPu 7 feebe2 fcc5c0 fa9fb5 f768a1 dd3497 ae017e 7a0177
RdPu 8 fff7f3 fde0dd fcc5c0 fa9fb5 f768a1 dd3497 ae017e 7a0177
RdPu 9 fff7f3 fde0dd fcc5c0 fa9fb5 f768a1 dd3497 ae017e 7a0177 49006a
RdYlBu 3 fc8d59 ffffbf 91bfdb
RdYlBu 4 d7191c fdae61 abd9e9 2c7bb6
RdYlBu 5 d7191c fdae61 ffffbf abd9e9 2c7bb6
RdYlBu 6 d73027 fc8d59 fee090 e0f3f8 91bfdb 4575b4
RdYlBu 7 d73027 fc8d59 fee090 ffffbf e0f3f8 91bfdb 4575b4
RdYlBu 8 d73027 f46d43 fdae61 fee090 e0f3f8 abd9e9 74add1 4575b4
RdYlBu 9 d73027 f46d43 fdae61 fee090 ffffbf e0f3f8 abd9e9 74add1 4575b4
RdYlBu 10 a50026 d73027 f46d43 fdae61 fee090 e0f3f8 abd9e9 74add1 4575b4 313695
RdYlBu 11 a50026 d73027 f46d43 fdae61 fee090 ffffbf e0f3f8 abd9e9 74add1 4575b4 313695
RdYlGn 3 fc8d59 ffffbf 91cf60
RdYlGn 4 d7191c fdae61 a6d96a 1a9641
RdYlGn 5 d7191c fdae61 ffffbf a6d96a 1a9641
RdYlGn 6 d73027 fc8d59 fee08b d9ef8b 91cf60 1a9850
RdYlGn 7 d73027 fc8d59 fee08b ffffbf d9ef8b 91cf60 1a9850
RdYlGn 8 d73027 f46d43 fdae61 fee08b d9ef8b a6d96a 66bd63 1a9850
RdYlGn 9 d73027 f46d43 fdae61 fee08b ffffbf d9ef8b a6d96a 66bd63 1a9850
RdYlGn 10 a50026 d73027 f46d43 fdae61 fee08b d9ef8b a6d96a 66bd63 1a9850 006837
RdYlGn 11 a50026 d73027 f46d43 fdae61 fee08b ffffbf d9ef8b a6d96a 66bd63 1a9850 006837
Reds 3 fee0d2 fc9272 de2d26
Reds 4 fee5d9 fcae91 fb6a4a cb181d
Reds 5 fee5d9 fcae91 fb6a4a de2d26 a50f15
Reds 6 fee5d9 fcbba1 fc9272 fb6a4a de2d26 a50f15
Reds 7 fee5d9 fcbba1 fc9272 fb6a4a ef3b2c cb181d 99000d
Reds 8 fff5f0 fee0d2 fcbba1 fc9272 fb6a4a ef3b2c cb181d 99000d
Reds 9 fff5f0 fee0d2 fcbba1 fc9272 fb6a4a ef3b2c cb181d a50f15 67000d
Set1 3 e41a1c 377eb8 4daf4a
Set1 4 e41a1c 377eb8 4daf4a 984ea3
Set1 5 e41a1c 377eb8 4daf4a 984ea3 ff7f00
Set1 6 e41a1c 377eb8 4daf4a 984ea3 ff7f00 ffff33
Set1 7 e41a1c 377eb8 4daf4a 984ea3 ff7f00 ffff33 a65628
Set1 8 e41a1c 377eb8 4daf4a 984ea3 ff7f00 ffff33 a65628 f781bf
Set1 9 e41a1c 377eb8 4daf4a 984ea3 ff7f00 ffff33 a65628 f781bf 999999
Set2 3 66c2a5 fc8d62 8da0cb
Set2 4 66c2a5 fc8d62 8da0cb e78ac3
Set2 5 66c2a5 fc8d62 8da0cb e78ac3 a6d854
Set2 6 66c2a5 fc8d62 8da0cb e78ac3 a6d854 ffd92f
Set2 7 66c2a5 fc8d62 8da0cb e78ac3 a6d854 ffd92f e5c494
Set2 8 66c2a5 fc8d62 8da0cb e78ac3 a6d854 ffd92f e5c494 b3b3b3
Set3 3 8dd3c7 ffffb3 bebada
Set3 4 8dd3c7 ffffb3 bebada fb8072
Set3 5 8dd3c7 ffffb3 bebada fb8072 80b1d3
Set3 6 8dd3c7 ffffb3 bebada fb8072 80b1d3 fdb462
Set3 7 8dd3c7 ffffb3 bebada fb8072 80b1d3 fdb462 b3de69
Set3 8 8dd3c7 ffffb3 bebada fb8072 80b1d3 fdb462 b3de69 fccde5
Set3 9 8dd3c7 ffffb3 bebada fb8072 80b1d3 fdb462 b3de69 fccde5 d9d9d9
Set3 10 8dd3c7 ffffb3 bebada fb8072 80b1d3 fdb462 b3de69 fccde5 d9d9d9 bc80bd
Set3 11 8dd3c7 ffffb3 bebada fb8072 80b1d3 fdb462 b3de69 fccde5 d9d9d9 bc80bd ccebc5
Set3 12 8dd3c7 ffffb3 bebada fb8072 80b1d3 fdb462 b3de69 fccde5 d9d9d9 bc80bd ccebc5 ffed6f
Spectral 3 fc8d59 ffffbf 99d594
Spectral 4 d7191c fdae61 abdda4 2b83ba
Spectral 5 d7191c fdae61 ffffbf abdda4 2b83ba
Spectral 6 d53e4f fc8d59 fee08b e6f598 99d594 3288bd
Spectral 7 d53e4f fc8d59 fee08b ffffbf e6f598 99d594 3288bd
Spectral 8 d53e4f f46d43 fdae61 fee08b e6f598 abdda4 66c2a5 3288bd
Spectral 9 d53e4f f46d43 fdae61 fee08b ffffbf e6f598 abdda4 66c2a5 3288bd
Spectral 10 9e0142 d53e4f f46d43 fdae61 fee08b e6f598 abdda4 66c2a5 3288bd 5e4fa2
Spectral 11 9e0142 d53e4f f46d43 fdae61 fee08b ffffbf e6f598 abdda4 66c2a5 3288bd 5e4fa2
YlGn 3 f7fcb9 addd8e 31a354
YlGn 4 ffffcc c2e699 78c679 238443
YlGn 5 ffffcc c2e699 78c679 31a354 006837
YlGn 6 ffffcc d9f0a3 addd8e 78c679 31a354 006837
YlGn 7 ffffcc d9f0a3 addd8e 78c679 41ab5d 238443 005a32
YlGn 8 ffffe5 f7fcb9 d9f0a3 addd8e 78c679 41ab5d 238443 005a32
YlGn 9 ffffe5 f7fcb9 d9f0a3 addd8e 78c679 41ab5d 238443 006837 004529
YlGnBu 3 edf8b1 7fcdbb 2c7fb8
YlGnBu 4 ffffcc a1dab4 41b6c4 225ea8
YlGnBu 5 ffffcc a1dab4 41b6c4 2c7fb8 253494
YlGnBu 6 ffffcc c7e9b4 7fcdbb 41b6c4 2c7fb8 253494
YlGnBu 7 ffffcc c7e9b4 7fcdbb 41b6c4 1d91c0 225ea8 0c2c84
YlGnBu 8 ffffd9 edf8b1 c7e9b4 7fcdbb 41b6c4 1d91c0 225ea8 0c2c84
YlGnBu 9 ffffd9 edf8b1 c7e9b4 7fcdbb 41b6c4 1d91c0 225ea8 253494 081d58
YlOrBr 3 fff7bc fec44f d95f0e
YlOrBr 4 ffffd4 fed98e fe9929 cc4c02
YlOrBr 5 ffffd4 fed98e fe9929 d95f0e 993404
YlOrBr 6 ffffd4 fee391 fec44f fe9929 d95f0e 993404
YlOrBr 7 ffffd4 fee391 fec44f fe9929 ec7014 cc4c02 8c2d04
YlOrBr 8 ffffe5 fff7bc fee391 fec44f fe9929 ec7014 cc4c02 8c2d04
YlOrBr 9 ffffe5 fff7bc fee391 fec44f fe9929 ec7014 cc4c02 993404 662506
YlOrRd 3 ffeda0 feb24c f03b20
YlOrRd 4 ffffb2 fecc5c fd8d3c e31a1c
YlOrRd 5 ffffb2 fecc5c fd8d3c f03b20 bd0026
YlOrRd 6 ffffb2 fed976 feb24c fd8d3c f03b20 bd0026
YlOrRd 7 ffffb2 fed976 feb24c fd8d3c fc4e2a e31a1c b10026
YlOrRd 8 ffffcc ffeda0 fed976 feb24c fd8d3c fc4e2a e31a1c b10026
YlOrRd 9 ffffcc ffeda0 fed976 feb24c fd8d3c fc4e2a e31a1c bd0026 800026
)BREWER";

namespace
{
  //! Scheme -> class count -> colours.
  typedef QMap<QString, QMap<int, QList<QColor>>> Palettes;

  // Gives the one parsed table, built on the first call. The reference is to a function-local
  // static that lives until the program ends, so callers can chain lookups on it without copying
  // the outer map.
  const Palettes &palettes()
  {
    // The lambda is called on the spot, so the whole parse is the initializer of the static. C++
    // runs such an initializer once, even when several threads arrive together: the others wait
    // until it has finished. After that the map is const and is read without a lock. Code in the
    // lambda must not call palettes() itself, since re-entering the initialization of a static is
    // undefined behaviour.
    static const Palettes sPalettes = []
    {
      // Both levels are QMaps and not hashes because their key order is visible outside: it is the
      // order in which the list methods return names and counts.
      Palettes p;
      // The raw string starts with a line break directly after its opening delimiter, so the first
      // piece of the split is empty. SkipEmptyParts drops it, together with the empty piece after
      // the last line break. Latin-1 is enough, as the table is plain ASCII.
      const QStringList lines = QString::fromLatin1( BREWER_DATA ).split( '\n', Qt::SkipEmptyParts );
      for ( const QString &line : lines )
      {
        // Blanks separate the fields, so a scheme name must be a single word. "Blues 3 deebf7
        // 9ecae1 3182bd" gives five parts: the name at 0, the count at 1 and the colours at 2 to
        // 4. A run of blanks counts as one separator, so extra spaces do not shift the fields.
        const QStringList parts = line.split( ' ', Qt::SkipEmptyParts );
        // A usable line has a name, a count and at least one colour. The test also guards the at()
        // calls below, which need a valid index.
        if ( parts.size() < 3 )
          continue;
        bool ok = false;
        // toInt() returns 0 for text that is not a number, and 0 would pass as a key, hence the
        // separate flag. A line with such a count is skipped without a message, so a typing error
        // there shows up as a variant that is absent from the lists.
        const int count = parts.at( 1 ).toInt( &ok );
        if ( !ok )
          continue;
        // The count is taken as written and is not compared with the number of colours after it.
        // Whoever edits the table must keep the two equal: a line with count 4 and three colours
        // would be stored under 4 and hand three colours to a caller who asked for four.
        QList<QColor> colors;
        // The table leaves out the leading # that QColor needs to read text as hex RGB, so it is
        // put in front here. 7fc97f becomes #7fc97f, which is red 127, green 201 and blue 127.
        // Text that is no colour would still add an entry, an invalid QColor, so the colours after
        // it keep their places.
        for ( int i = 2; i < parts.size(); ++i )
          colors << QColor( '#' + parts.at( i ) );
        // operator[] makes the inner map when the first line of a scheme is met, and later lines
        // with that name add to it, so the lines of a scheme need not stand together. A second
        // line with the same name and count would replace the first. After the seven Blues lines
        // the entry has the keys 3 to 9.
        p[parts.at( 0 )].insert( count, colors );
      }
      return p;
    }();
    return sPalettes;
  }
}

// The names are the keys of the outer map. QString compares by character code, with capitals
// before small letters, which is why OrRd is listed before Oranges and PuRd before Purples. A
// display order that ignores case needs another sort by the caller.
QStringList SkrColorBrewerPalette::listSchemes()
{
  return palettes().keys();
}

// Looks the variant up by its exact class count and neither interpolates nor cuts down a larger
// one. The variants of a scheme can differ in their colours: Blues 3 starts with deebf7 but Blues
// 4 with eff3ff, and BrBG 5 has a middle colour f5f5f5 that BrBG 4 lacks. A caller who needs fewer
// colours should therefore ask for the smaller variant and not take the first few of a larger one.
QList<QColor> SkrColorBrewerPalette::listSchemeColors( const QString &schemeName, int colors )
{
  // value() is used because the table is const and a lookup must not insert anything. An unknown
  // name gives an empty inner map, and value() on that gives an empty list, so both kinds of miss
  // end alike: Accent with 9 classes and a misspelt name return the same. The name has to match in
  // upper and lower case too.
  return palettes().value( schemeName ).value( colors );
}

// The range depends on the scheme: Accent has 3 to 8 classes, BrBG 3 to 11 and Set3 3 to 12. The
// counts returned here are the ones for which listSchemeColors() finds colours. An unknown scheme
// gives an empty list.
QList<int> SkrColorBrewerPalette::listSchemeVariants( const QString &schemeName )
{
  // The inner map returned by value() is a temporary, but Qt containers share their data until one
  // is changed, so no colours are copied. The order is that of the keys, whatever the order of the
  // lines in the table.
  return palettes().value( schemeName ).keys();
}
