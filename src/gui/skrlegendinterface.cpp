#include "skrlegendinterface.h"

SkrLegendInterface::SkrLegendInterface() = default;

SkrLegendInterface::~SkrLegendInterface() = default;
