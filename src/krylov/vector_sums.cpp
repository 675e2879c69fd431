// The fixed-order sums are header-only; this unit makes the library a real archive from its first commit.
#include "krylov/vector_sums.hpp"
