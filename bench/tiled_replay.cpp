// One rotation of the tiled replay: the solver's arithmetic on 2 by 2 tiles of pairs.
#include "tiled_replay.hpp"

namespace vendrel::bench {

namespace {

typedef double Quad __attribute__((vector_size(32)));
typedef double Half __attribute__((vector_size(16)));

// Two pairs from two places into one vector and back, joined and split in registers: two narrow stores
// read back as one wide load would stall on the store buffer.
[[gnu::always_inline]] inline Quad load_pairs(const double* first, const double* second) {
    Half low, high;
    std::memcpy(&low, first, sizeof low);
    std::memcpy(&high, second, sizeof high);
    return __builtin_shufflevector(low, high, 0, 1, 2, 3);
}
[[gnu::always_inline]] inline void store_pairs(double* first, double* second, Quad value) {
    const Half low = __builtin_shufflevector(value, value, 0, 1);
    const Half high = __builtin_shufflevector(value, value, 2, 3);
    std::memcpy(first, &low, sizeof low);
    std::memcpy(second, &high, sizeof high);
}

// The tiles of a replay, as the rotation needs them.
struct Tiles {
    double* base;
    const std::uint64_t* row;
    std::uint64_t count;
};

// (a(k, j), a(j, k)) for k != j, as a pointer to the stored pair and whether it is stored the other
// way round.
struct Pair {
    double* at;
    bool turned;
};

[[gnu::always_inline]] inline Pair pair_of(const Tiles& tiles, std::uint64_t k, std::uint64_t j) {
    const std::uint64_t i = std::min(k, j), l = std::max(k, j);
    return Pair{tiles.base + (tiles.row[i / 2] + l / 2) * 8 + ((i % 2) * 2 + l % 2) * 2, k > j};
}

// Row k alone (a neighbour of p or q in their tile): its pairs with p and q, either way round.
[[gnu::always_inline]] inline void rotate_single(const Tiles& tiles, std::uint64_t k, std::uint64_t p, std::uint64_t q,
                                                 double c, double s) {
    const Pair x = pair_of(tiles, k, p), y = pair_of(tiles, k, q);
    for (int lane = 0; lane < 2; ++lane) {
        double& xl = x.at[x.turned ? 1 - lane : lane];
        double& yl = y.at[y.turned ? 1 - lane : lane];
        const double xo = xl, yo = yl;
        xl = c * xo - s * yo;
        yl = s * xo + c * yo;
    }
}

[[gnu::always_inline]] inline void rotate_tiles_body(const Tiles& tiles, double* diagonal, std::uint64_t p,
                                                     std::uint64_t q, double c, double s) {
    constexpr std::uint64_t ahead = 8;
    const std::uint64_t tp = p / 2, tq = q / 2, cp = p % 2, cq = q % 2;
    double* const pq = pair_of(tiles, p, q).at;
    const double app = diagonal[p], aqq = diagonal[q], apq = pq[0], aqp = pq[1];
    const Quad cc{c, c, c, c}, ss{s, s, s, s};
    const auto at = [&](std::uint64_t row, std::uint64_t column) { return tiles.base + (tiles.row[row] + column) * 8; };
    // Tile rows above p: both pairs of each row in its own tiles of columns p and q.
    for (std::uint64_t t = 0; t < tp; ++t) {
        if (t + ahead < tp) {
            __builtin_prefetch(at(t + ahead, tp), 1);
            __builtin_prefetch(at(t + ahead, tq), 1);
        }
        double* const xt = at(t, tp) + 2 * cp;
        double* const yt = at(t, tq) + 2 * cq;
        const Quad x = load_pairs(xt, xt + 4), y = load_pairs(yt, yt + 4);
        store_pairs(xt, xt + 4, cc * x - ss * y);
        store_pairs(yt, yt + 4, ss * x + cc * y);
    }
    // Tile rows between: row p's pairs along its tile row, each row's pair with q in its own tile.
    for (std::uint64_t t = tp + 1; t < tq; ++t) {
        if (t + ahead < tq) __builtin_prefetch(at(t + ahead, tq), 1);
        double* const xt = at(tp, t) + 4 * cp;
        double* const yt = at(t, tq) + 2 * cq;
        Quad x;
        std::memcpy(&x, xt, 32);
        const Quad y = load_pairs(yt, yt + 4);
        const Quad yr = __builtin_shufflevector(y, y, 1, 0, 3, 2);
        const Quad nx = cc * x - ss * yr, nyr = ss * x + cc * yr;
        const Quad ny = __builtin_shufflevector(nyr, nyr, 1, 0, 3, 2);
        std::memcpy(xt, &nx, 32);
        store_pairs(yt, yt + 4, ny);
    }
    // Tile columns past q: rows p and q along their tile rows.
    for (std::uint64_t t = tq + 1; t < tiles.count; ++t) {
        double* const xt = at(tp, t) + 4 * cp;
        double* const yt = at(tq, t) + 4 * cq;
        Quad x, y;
        std::memcpy(&x, xt, 32);
        std::memcpy(&y, yt, 32);
        const Quad nx = cc * x - ss * y, ny = ss * x + cc * y;
        std::memcpy(xt, &nx, 32);
        std::memcpy(yt, &ny, 32);
    }
    // The neighbours of p and q in their tiles, unless p and q share a tile.
    for (const std::uint64_t k : {p ^ 1, q ^ 1}) {
        if (k != p && k != q) rotate_single(tiles, k, p, q, c, s);
    }
    // The 2 by 2 block: column pass, then row pass.
    const double column_pp = c * app - s * apq, column_pq = s * app + c * apq;
    const double column_qp = c * aqp - s * aqq, column_qq = s * aqp + c * aqq;
    diagonal[p] = c * column_pp - s * column_qp;
    pq[1] = s * column_pp + c * column_qp;
    pq[0] = c * column_pq - s * column_qq;
    diagonal[q] = s * column_pq + c * column_qq;
}

void rotate_tiles_portable(const Tiles& tiles, double* diagonal, std::uint64_t p, std::uint64_t q, double c, double s) {
    rotate_tiles_body(tiles, diagonal, p, q, c, s);
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void rotate_tiles_avx2(const Tiles& tiles, double* diagonal, std::uint64_t p, std::uint64_t q,
                                               double c, double s) {
    rotate_tiles_body(tiles, diagonal, p, q, c, s);
}
#endif

// The widest build this processor runs, as the solver's kernels pick theirs.
using RotateTiles = void (*)(const Tiles&, double*, std::uint64_t, std::uint64_t, double, double);
const RotateTiles rotate_tiles = [] {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) return &rotate_tiles_avx2;
#endif
    return &rotate_tiles_portable;
}();

}  // namespace

void TiledReplay::rotate(std::uint64_t p, std::uint64_t q) {
    // The angle outside the vector code, as in the solver: its scalar code then never runs beside
    // dirty upper vector halves.
    const double* const pq = record(p, q);
    const auto [c, s] = exact::plane_rotation(diagonal_[p], diagonal_[q], pq[0]);
    rotate_tiles(Tiles{base_, tile_row_.data(), tiles_}, diagonal_.data(), p, q, c, s);
    vectors_.rotate(p, q, c, s);
}

}  // namespace vendrel::bench
