#pragma once
// A top-layer header for the layer check's own test.
