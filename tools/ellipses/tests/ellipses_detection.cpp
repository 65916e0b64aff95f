// Ellipse detection on digital chains of known geometry: what must be joined,
// what must stay apart, what must be left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "arcseg/description_file.h"
#include "arcseg/pixel_file.h"
#include "arcseg/segmenter.h"
#include "ellipses/ellipse_detection.h"
#include "ellipses_test_support.h"
#include "record_bits.h"

namespace {

using arcseg::ellipse_detection;
using ellipses_test::axis_turn;
using ellipses_test::chain;
using ellipses_test::ellipse_arc;
using ellipses_test::ellipse_chain;
using ellipses_test::lists_of;
using ellipses_test::pi;
using ellipses_test::scene;
using ellipses_test::segment;
using ellipses_test::shape;

::testing::AssertionResult same_records(const std::vector<arcseg::record>& measured,
                                        const std::vector<arcseg::record>& described) {
  if (measured.size() != described.size()) {
    return ::testing::AssertionFailure() << measured.size() << " records against " << described.size();
  }
  for (std::size_t k = 0; k < measured.size(); ++k) {
    if (!arcseg_test::same_bits(measured[k], described[k])) {
      return ::testing::AssertionFailure() << "record " << k + 1 << " (pixels " << described[k].first_index << ".."
                                           << described[k].last_index << ") differs: pixels "
                                           << measured[k].first_index << ".." << measured[k].last_index;
    }
  }
  return ::testing::AssertionSuccess();
}

// The detection nearest to an ellipse, checked against it: centre within
// centre_tolerance, semi-axes within axis_tolerance, the axis direction within
// 0.02 rad where the ellipse is not a circle.
const ellipse_detection* expect_found(const std::vector<ellipse_detection>& found, const shape& e,
                                      double centre_tolerance, double axis_tolerance) {
  const ellipse_detection* best = nullptr;
  for (const ellipse_detection& d : found) {
    if (best == nullptr ||
        std::hypot(d.centre_x - e.cx, d.centre_y - e.cy) < std::hypot(best->centre_x - e.cx, best->centre_y - e.cy)) {
      best = &d;
    }
  }
  EXPECT_NE(best, nullptr);
  if (best == nullptr) return nullptr;
  EXPECT_LT(std::hypot(best->centre_x - e.cx, best->centre_y - e.cy), centre_tolerance);
  EXPECT_NEAR(best->major, std::max(e.a, e.b), axis_tolerance);
  EXPECT_NEAR(best->minor, std::min(e.a, e.b), axis_tolerance);
  if (std::min(e.a, e.b) < 0.95 * std::max(e.a, e.b)) {
    const double major_direction = e.a >= e.b ? e.theta : e.theta + pi / 2;
    EXPECT_LT(axis_turn(best->rotation, major_direction), 0.02);
  }
  return best;
}

struct split_case {
  const char* name;
  shape e;
  std::vector<std::pair<double, double>> pieces;  // parameter ranges, one list each
  double min_coverage;                            // the coverage the pieces give, at least
};

// An ellipse whose boundary is spread over several lists comes out as one
// detection supported by all of them.
// n pieces round the whole parameter, with a gap before each.
std::vector<std::pair<double, double>> pieces_round(int n, double gap) {
  std::vector<std::pair<double, double>> pieces;
  for (int k = 0; k < n; ++k) pieces.emplace_back(2 * pi * k / n + gap, 2 * pi * (k + 1) / n);
  return pieces;
}

TEST(ellipse_detection, pieces_over_several_lists_make_one_ellipse) {
  const split_case cases[] = {
      {"full circle split over two lists", {100.3, 80.7, 40.0, 40.0, 0.0}, {{0.0, pi}, {pi, 2 * pi}}, 0.97},
      {"ellipse in three lists with gaps", {220.5, 160.25, 90.0, 50.0, 0.6},
       {{0.1, 1.9}, {2.2, 4.0}, {4.3, 6.0}}, 0.85},
      {"two halves running opposite ways", {60.0, 60.0, 30.0, 22.0, -0.4}, {{0.0, pi}, {2 * pi, pi}}, 0.97},
      {"two thirds of a large circle in two lists", {400.0, 380.0, 300.0, 300.0, 0.0}, {{0.0, 2.0}, {2.3, 4.2}},
       0.6},
      {"a large ellipse in twelve short pieces", {420.0, 400.0, 320.0, 200.0, 0.3}, pieces_round(12, 0.08), 0.85},
  };
  for (const split_case& c : cases) {
    SCOPED_TRACE(c.name);
    scene s;
    for (const auto& [t0, t1] : c.pieces) s.chains.push_back(ellipse_arc(c.e, t0, t1));
    const auto found = s.detect();
    ASSERT_EQ(found.size(), 1u);
    const ellipse_detection* d = expect_found(found, c.e, 0.1, 0.3);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(lists_of(*d).size(), c.pieces.size());
    EXPECT_GE(d->coverage, c.min_coverage);
    EXPECT_LE(d->coverage, 1.0);
    EXPECT_GT(d->score, 0.0);
    EXPECT_LE(d->score, d->coverage);
  }
}

// A short arc a few pixels outside an ellipse, near enough for a try (within the
// loose distance of the group's fit) and before the ellipse's own arc of that
// part in the order of the arcs, lies off the union's fit: it must not join, and
// so must not take the part of the ellipse that the ellipse's own arc covers.
TEST(ellipse_detection, arc_beside_an_ellipse_does_not_take_its_place) {
  for (const double r : {60.0, 90.0}) {
    SCOPED_TRACE(r);
    const shape circle{200.3, 150.6, r, r, 0.0};
    const shape beside{200.3, 150.6, r + 5.0, r + 5.0, 0.0};
    scene s;
    s.chains.push_back(ellipse_arc(circle, 0.0, pi));
    s.chains.push_back(ellipse_arc(beside, 1.1 * pi, 1.25 * pi));
    s.chains.push_back(ellipse_arc(circle, 1.1 * pi, 1.25 * pi));
    // The arc beside is the longer of the two, so it is tried first.
    ASSERT_GE(s.chains[1].size(), s.chains[2].size());
    const auto found = s.detect();
    const ellipse_detection* d = expect_found(found, circle, 0.3, 0.3);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(lists_of(*d), (std::vector<int>{0, 2}));
  }
}

// Five arcs round one ellipse, three of them a pixel and a half to two and a half
// off it, outside or inside. A union's fit that keeps the new arc's pixels but
// loses more than a tenth of the group's is no join: the ellipse found is the
// one of the two arcs on it, not of the two longer ones beside it.
TEST(ellipse_detection, arcs_beside_an_ellipse_do_not_make_it) {
  const shape e{200.3, 150.6, 78.928, 69.295, 1.364};
  const struct {
    double t0, span, off;
  } pieces[] = {{2.782, 0.778, -1.726}, {1.628, 1.552, 0.0}, {3.377, 0.423, 0.0}, {5.089, 1.531, 1.511},
                {0.296, 0.925, -2.369}};
  scene s;
  for (const auto& p : pieces) {
    s.chains.push_back(ellipse_arc({e.cx, e.cy, e.a + p.off, e.b + p.off, e.theta}, p.t0, p.t0 + p.span));
  }
  const auto found = s.detect();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(lists_of(found[0]), (std::vector<int>{1, 2}));
  EXPECT_LT(std::hypot(found[0].centre_x - e.cx, found[0].centre_y - e.cy), 3.0);
}

// The chains of a pixel file of tools/ellipses/tests/data.
scene fixture_scene(const std::string& name) {
  scene s;
  for (const arcseg::pixel_list& list : arcseg::read_pixel_file(ARCSEG_ELLIPSES_TEST_DATA "/" + name)) {
    s.chains.push_back(list.pixels);
  }
  return s;
}

// A circle of a generated scene (bench/ellipse_scenes.py, seed 2024, scene 15;
// its four lists near the circle): 63 pixels of one list lie cleanly on a
// tenth of it, and eight arcs of three lists, some rougher, cover most of it.
// The seeds find it in three groups, the best scored of them the smallest, three
// arcs of 122 pixels whose fit is 0.12 px off in its semi-axes. The other groups
// are merged into it, and the circle is fitted to all eight arcs.
TEST(ellipse_detection, duplicates_of_a_circle_are_merged_into_it) {
  scene s = fixture_scene("short_arc_of_a_circle.pix");
  const shape circle{1100.2895, 915.7770, 104.3181, 104.3181, 0.0};
  const auto found = s.detect();
  const ellipse_detection* d = expect_found(found, circle, 0.06, 0.05);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->arcs.size(), 8u);
  EXPECT_EQ(lists_of(*d), (std::vector<int>{0, 2, 3}));
  // No second copy of it.
  int near_it = 0;
  for (const ellipse_detection& other : found) {
    near_it += std::hypot(other.centre_x - circle.cx, other.centre_y - circle.cy) < 10.0 ? 1 : 0;
  }
  EXPECT_EQ(near_it, 1);
  // Merged, it scores below the circle of another list, and comes after it.
  ASSERT_GE(found.size(), 2u);
  for (std::size_t k = 1; k < found.size(); ++k) EXPECT_GE(found[k - 1].score, found[k].score);
  EXPECT_LT(d->score, found.front().score);
}

// Twelve copies of one arc (a double edge, many times over): each copy overlaps
// the others' and seeds a group of its own, every group the same circle. They
// come out as one detection, which takes eight of the duplicates at most.
TEST(ellipse_detection, a_detection_merges_a_bounded_number_of_duplicates) {
  const shape circle{150.0, 140.0, 40.0, 40.0, 0.0};
  scene s;
  for (int copy = 0; copy < 12; ++copy) s.chains.push_back(ellipse_arc(circle, 0.3, 4.5));
  const auto found = s.detect();
  ASSERT_EQ(found.size(), 1u);
  const ellipse_detection* d = expect_found(found, circle, 0.1, 0.1);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->arcs.size(), 9u);
}

// Ellipses of generated scenes (bench/ellipse_scenes.py), each fixture the lists
// near one of them: the ellipse is found, from these records.
struct fixture_case {
  const char* name;
  const char* file;
  shape e;
  double centre_tolerance, axis_tolerance;
  std::vector<arcseg::ellipse_support> supports;
};

TEST(ellipse_detection, ellipses_of_scenes_come_from_their_records) {
  const std::vector<fixture_case> cases = {
      // Seed 2024, scene 2, a ring of concentric ones (its one list): a quarter
      // of it is a record whose ellipse, pulled by the quarter's ends, is 35.6 by
      // 17.8 px and off centre, so that it is no company for the ring's fit,
      // though its pixels lie near that fit. It is tried on the union's fit
      // instead, which takes it. (Another quarter's record misses the
      // tolerance, and its run on the ring joins as an arc too.)
      {"arc whose record fits it poorly", "ring_with_a_poorly_fitted_record.pix",
       {728.0145, 419.7106, 52.8876, 52.8876, 0.0}, 0.1, 0.1, {{0, 0}, {0, 2}, {0, 3}}},
      // Seed 99, scene 15, a bar laid across an ellipse (the two lists near it):
      // the record of its lower side begins with five pixels of the bar's edge.
      // The refined fit of both sides, its loss giving those pixels little
      // weight, lies right, but they carry its residual past the tolerance: the
      // sides are cut to their pixels near it and fitted again, rather than the
      // lower side being dropped (which left the upper side's fit 1.7 px off).
      {"occluder's edge at the end of a record", "ellipse_with_an_occluders_edge_in_its_record.pix",
       {126.2983, 216.3818, 23.0977, 12.4065, 0.918564}, 0.1, 0.2, {{0, 4}, {1, 0}}},
      // Seed 7, scene 31, a circle (its one list). When its group is cut to the
      // pixels near the refined fit, the first record keeps only a few of its
      // pixels there: too few to tell, so it is left whole, and the residual
      // then drops it from the group. It does not count as the circle's support.
      {"record with a few pixels on the circle", "circle_with_a_record_that_leaves_it.pix",
       {966.9280, 236.5531, 38.6168, 38.6168, 0.0}, 0.1, 0.15, {{0, 45}, {0, 46}}},
      // Seed 99, scene 4, a bar laid across an ellipse (the four lists near it)
      // cuts its chain in two: each list runs along one side of the ellipse and
      // then along the bar's edge. The fit of one side alone is extrapolated
      // several pixels off the other side, where the other list's arc lies;
      // where it stands round that fit says nothing, and the two sides are tried
      // together on their union's fit.
      // Seed 2024, scene 28, a bar laid across an ellipse (the four lists near
      // it): the record of its lower side runs on along the bar's edge, and its
      // fit misses the tolerance. Its run on the ellipse is an arc of its own,
      // which joins the upper side's.
      {"record of an arc and a bar's edge", "ellipse_cut_by_a_bar_through_a_record.pix",
       {309.9963, 817.9013, 34.7596, 12.4176, 1.065511}, 0.1, 0.1, {{0, 0}, {1, 1}}},
      // Seed 7, scene 20, the middle ring of three concentric ones (their one
      // list): one of its records, of 40 to 60 pixels, runs off the ring and
      // misses the tolerance. Its run on the ring turns far enough for its own
      // ellipse to be compared with the group's, and joins; the ring's centre
      // is found within 0.01 px.
      {"ring with a record that runs off it", "ring_with_a_record_that_runs_off_it.pix",
       {493.1298, 444.5862, 288.7231, 193.1426, 0.574396}, 0.02, 0.02,
       {{0, 12}, {0, 15}, {0, 16}, {0, 17}, {0, 20}, {0, 21}, {0, 22}}},
      {"ellipse cut by a bar, from both sides", "ellipse_cut_by_a_bar.pix",
       {388.2598, 375.2353, 38.9051, 20.7393, -1.231239}, 0.15, 0.15, {{0, 0}, {0, 1}, {1, 0}}},
      // Seed 7, scene 0, an ellipse beside a polygon (the two lists near it):
      // one record runs along the polygon's straight edge and turns at a corner
      // onto the ellipse. Such a record seeds no group, but it joins the one its
      // neighbour seeds.
      {"record with a corner", "ellipse_with_a_corner_in_a_record.pix",
       {1060.9083, 179.4171, 38.3069, 20.5230, -0.966159}, 0.1, 0.1, {{0, 0}, {0, 1}, {0, 54}, {1, 0}}},
  };
  for (const fixture_case& c : cases) {
    SCOPED_TRACE(c.name);
    scene s = fixture_scene(c.file);
    const auto found = s.detect();
    const ellipse_detection* d = expect_found(found, c.e, c.centre_tolerance, c.axis_tolerance);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->arcs, c.supports);
  }
}

// An occluder cuts an ellipse: its two visible parts are separate lists, each
// running on along the occluder's straight edge. The ellipse is found from both
// parts, without the straight runs.
TEST(ellipse_detection, ellipse_broken_by_an_occluder) {
  const shape e{150.5, 120.25, 60.0, 35.0, 0.4};
  scene s;
  // Visible from t = 0.3 to 2.6 and from 3.4 to 5.6; the occluder's edges run
  // from the cut points outwards.
  chain first = ellipse_arc(e, 0.3, 2.6);
  const auto end_of = [](const chain& c) { return c.back(); };
  const arcseg::pixel cut = end_of(first);
  ellipses_test::extend(first, ellipses_test::segment(cut.x, cut.y, cut.x - 25.0, cut.y + 30.0));
  chain second = ellipse_arc(e, 3.4, 5.6);
  const arcseg::pixel start = second.front();
  chain led_in = ellipses_test::segment(start.x - 30.0, start.y + 20.0, start.x, start.y);
  ellipses_test::extend(led_in, second);
  s.chains = {first, led_in};
  const auto found = s.detect();
  ASSERT_GE(found.size(), 1u);
  const ellipse_detection* d = expect_found(found, e, 0.15, 0.4);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(lists_of(*d), (std::vector<int>{0, 1}));
  // 2.3 + 2.2 of 2 pi in parameter: a little over 70% of the circumference.
  EXPECT_GT(d->coverage, 0.6);
  EXPECT_LT(d->coverage, 0.85);
  EXPECT_EQ(found.size(), 1u);
}

// A bar laid across an ellipse at both ends of an axis: the edge chain runs
// round the ellipse but makes a detour along the bar's edges at each crossing,
// and the method describes the whole chain as one poor ellipse. No run of its
// pixels on the ellipse holds half of them, but the two runs between the
// detours together do: they are the seed, and the ellipse is found without the
// detours.
TEST(ellipse_detection, ellipse_whose_chain_detours_round_a_bar) {
  const shape e{300.4, 200.7, 26.0, 20.0, 1.5};
  const auto point_at = [&](double t, double out) {
    const double u = (e.a + out) * std::cos(t);
    const double v = (e.b + out) * std::sin(t);
    return std::pair(e.cx + std::cos(e.theta) * u - std::sin(e.theta) * v,
                     e.cy + std::sin(e.theta) * u + std::cos(e.theta) * v);
  };
  const auto detour = [&](double t0, double t1) {
    const auto [x0, y0] = point_at(t0, 0.0);
    const auto [x1, y1] = point_at(t0, 6.0);
    const auto [x2, y2] = point_at(t1, 6.0);
    const auto [x3, y3] = point_at(t1, 0.0);
    chain c = ellipses_test::segment(x0, y0, x1, y1);
    ellipses_test::extend(c, ellipses_test::segment(x1, y1, x2, y2));
    ellipses_test::extend(c, ellipses_test::segment(x2, y2, x3, y3));
    return c;
  };
  chain c = ellipse_arc(e, 0.3, pi - 0.3);
  ellipses_test::extend(c, detour(pi - 0.3, pi + 0.3));
  ellipses_test::extend(c, ellipse_arc(e, pi + 0.3, 2 * pi - 0.3));
  ellipses_test::extend(c, detour(2 * pi - 0.3, 2 * pi + 0.3));
  while (c.size() > 1 && c.back() == c.front()) c.pop_back();
  scene s;
  s.chains = {c};
  arcseg::segmenter segmenter;
  const arcseg::record whole = segmenter.stretch_record(c, 0, static_cast<int>(c.size()) - 1);
  ASSERT_EQ(whole.kind, arcseg::record_kind::ellipse);
  ASSERT_LT(whole.deviation, 3.0f);
  s.records = {{whole}};
  const auto found = s.detect();
  ASSERT_EQ(found.size(), 1u);
  const ellipse_detection* d = expect_found(found, e, 0.15, 0.3);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->arcs.size(), 1u);  // the one record, once
  EXPECT_GT(d->coverage, 0.6);
}

// Concentric ellipses, each whole or in two lists, stay two detections with
// their own semi-axes, each supported only by its own lists.
TEST(ellipse_detection, concentric_ellipses_stay_apart) {
  struct concentric_case {
    const char* name;
    shape outer, inner;
    bool split;
  };
  const concentric_case cases[] = {
      {"rings, whole", {200.4, 150.6, 80.0, 50.0, 0.3}, {200.4, 150.6, 56.0, 35.0, 0.3}, false},
      {"rings, split", {200.4, 150.6, 80.0, 50.0, 0.3}, {200.4, 150.6, 64.0, 40.0, 0.3}, true},
      {"circles 6 pixels apart", {120.0, 120.0, 40.0, 40.0, 0.0}, {120.0, 120.0, 34.0, 34.0, 0.0}, true},
  };
  for (const concentric_case& c : cases) {
    SCOPED_TRACE(c.name);
    scene s;
    for (const shape& e : {c.outer, c.inner}) {
      if (c.split) {
        s.chains.push_back(ellipse_arc(e, 0.2, 3.0));
        s.chains.push_back(ellipse_arc(e, 3.3, 6.1));
      } else {
        s.chains.push_back(ellipse_chain(e));
      }
    }
    const auto found = s.detect();
    ASSERT_EQ(found.size(), 2u);
    const int per = c.split ? 2 : 1;
    for (const ellipse_detection& d : found) {
      const bool outer = d.major > 0.5 * (c.outer.a + c.inner.a);
      const shape& e = outer ? c.outer : c.inner;
      EXPECT_NEAR(d.major, e.a, 0.3);
      EXPECT_NEAR(d.minor, e.b, 0.3);
      const std::vector<int> lists = lists_of(d);
      ASSERT_EQ(lists.size(), static_cast<std::size_t>(per));
      for (const int l : lists) EXPECT_EQ(l / per, outer ? 0 : 1);
    }
  }
}

// A chain pixel supports one ellipse at most. A circle is found whole; an
// ellipse inside it, touching it at the ends of its major axis, has a chain over
// its upper half but for the parts near the circle, whose pixels there bring its
// coverage over the least. Once the circle claims those, it falls below and is
// dropped; with the least lowered it is kept. Away from the circle the same
// chain alone covers too little.
// The same with a short chain far away, so that the pixels' box is too wide for
// a bitmap and the map keeps them as a list.
TEST(ellipse_detection, pixels_of_a_kept_ellipse_support_no_other) {
  const shape circle{150.0, 150.0, 50.0, 50.0, 0.0};
  const shape inner{150.0, 150.0, 50.0, 35.0, 0.0};
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "a far chain too" : "the two alone");
    scene s;
    s.chains.push_back(ellipse_chain(circle));
    s.chains.push_back(ellipse_arc(inner, 0.4, pi - 0.4));
    if (wide) s.chains.push_back(ellipses_test::segment(30000.0, 30000.0, 30020.0, 30000.0));
    const auto found = s.detect();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NEAR(found[0].major, circle.a, 0.3);
    EXPECT_EQ(lists_of(found[0]), std::vector<int>{0});

    arcseg::ellipse_options lower;
    lower.min_coverage = 0.2;
    const auto both = s.detect(lower);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(lists_of(both[1]), std::vector<int>{1});
    EXPECT_NEAR(both[1].minor, inner.b, 0.5);
    EXPECT_GT(both[1].coverage, 0.5);
  }

  scene apart;
  apart.chains.push_back(ellipse_arc({400.0, 150.0, 50.0, 35.0, 0.0}, 0.4, pi - 0.4));
  EXPECT_TRUE(apart.detect().empty());
}

// An S-curve, two arcs of opposite turn in one chain, is no ellipse: its halves
// are not joined, and each alone covers too little of its circle.
TEST(ellipse_detection, s_curve_is_no_ellipse) {
  struct s_case {
    const char* name;
    double radius, turn;
  };
  const s_case cases[] = {{"radius 30, two thirds of a half turn", 30.0, 2.0}, {"radius 80, a third", 80.0, 2.1}};
  for (const s_case& c : cases) {
    SCOPED_TRACE(c.name);
    // First arc: circle centred at (200, 200) from angle -turn/2 to turn/2 round
    // (200 + r, 200)...; the second continues from its end round a circle on the
    // other side, so the tangent is continuous and the curvature changes sign.
    const shape left{200.0, 200.0, c.radius, c.radius, 0.0};
    chain curve = ellipse_arc(left, pi - c.turn, pi);
    const shape right{200.0 - 2 * c.radius, 200.0, c.radius, c.radius, 0.0};
    ellipses_test::extend(curve, ellipse_arc(right, 0.0, -c.turn));
    scene s;
    s.chains.push_back(curve);
    s.describe();
    ASSERT_GE(s.records[0].size(), 2u);
    EXPECT_TRUE(s.detect().empty());
    // With any coverage allowed, a detection may come from one half, never from
    // both (a third of a digital circle gives its radius to a few percent).
    arcseg::ellipse_options any;
    any.min_coverage = 0.0;
    for (const ellipse_detection& d : s.detect(any)) {
      EXPECT_EQ(d.arcs.size(), 1u);
      EXPECT_NEAR(d.major, c.radius, 0.04 * c.radius);
    }
  }
}

// Straight runs (which the method describes by huge or needle-thin ellipses)
// and polylines give no ellipse.
TEST(ellipse_detection, needles_and_straight_runs_are_ignored) {
  struct straight_case {
    const char* name;
    chain pixels;
  };
  chain zigzag = ellipses_test::segment(10, 10, 200, 40);
  ellipses_test::extend(zigzag, ellipses_test::segment(200, 40, 30, 90));
  ellipses_test::extend(zigzag, ellipses_test::segment(30, 90, 250, 120));
  const straight_case cases[] = {
      {"long shallow line", ellipses_test::segment(0, 0, 400, 37)},
      {"steep line", ellipses_test::segment(50, 0, 61, 300)},
      {"zigzag", zigzag},
  };
  for (const straight_case& c : cases) {
    SCOPED_TRACE(c.name);
    scene s;
    s.chains.push_back(c.pixels);
    EXPECT_TRUE(s.detect().empty());
  }
}

// Corners of texture in a photograph (EdgeDrawing's chains of
// examples/coffee.png near (371, 319), the lists there): the method describes a
// chain that turns sharply from one straight run to another by a small circle,
// here list 33's fourth record. As a seed it gave a partial ellipse of 10.7 by
// 5.0 px with a coverage of 0.88, from the chain pixels about it, and a
// neighbouring corner one of 18.7 by 7.0 px. Corners seed no group: neither
// comes out, and the ellipses seeded by other records do.
TEST(ellipse_detection, corners_seed_no_ellipse) {
  scene s = fixture_scene("corners_of_a_photograph.pix");
  const auto found = s.detect();
  for (const ellipse_detection& d : found) {
    EXPECT_GT(std::hypot(d.centre_x - 370.8, d.centre_y - 318.6), 5.0);
    EXPECT_GT(std::hypot(d.centre_x - 382.3, d.centre_y - 306.6), 5.0);
    for (const arcseg::ellipse_support& a : d.arcs) EXPECT_FALSE(a.list == 1 && a.record == 3);
  }
  EXPECT_EQ(found.size(), 2u);
}

// A nearly straight record of the same lists (list 206's only record, from
// (327, 340) to (405, 282)), whose pixels' direct fit is a needle: as a seed its
// fit, extrapolated far past it, took in list 621's small arc, and the two gave
// a thin ellipse of 35.7 by 11.2 px over texture (coverage 0.63). Seeds whose
// fit is a needle start no group.
TEST(ellipse_detection, needles_seed_no_ellipse) {
  scene s = fixture_scene("corners_of_a_photograph.pix");
  const auto found = s.detect();
  ASSERT_FALSE(found.empty());
  for (const ellipse_detection& d : found) {
    EXPECT_GT(std::hypot(d.centre_x - 367.2, d.centre_y - 324.1), 5.0);
    for (const arcseg::ellipse_support& a : d.arcs) EXPECT_FALSE(a.list == 6 && a.record == 0);
  }
}

// Thin ellipses are not needles: down to an axis ratio a little above the
// least kept (0.1) a whole ellipse is found, though its fits lie nearer that
// limit than any round ellipse's.
TEST(ellipse_detection, thin_ellipses_above_the_needle_ratio_are_found) {
  for (const double ratio : {0.12, 0.15, 0.18}) {
    SCOPED_TRACE(::testing::Message() << "axis ratio " << ratio);
    const shape e{200.3, 150.6, 90.0, 90.0 * ratio, 0.35};
    scene s;
    s.chains.push_back(ellipse_chain(e));
    const auto found = s.detect();
    ASSERT_EQ(found.size(), 1u);
    expect_found(found, e, 0.3, 0.3);
  }
}

struct record_case {
  const char* name;
  float deviation, fit_a, fit_b;
  arcseg::record_kind kind;
  bool usable;
};

TEST(ellipse_detection, which_records_are_arcs) {
  const record_case cases[] = {
      {"good arc", 0.5f, 40.0f, 30.0f, arcseg::record_kind::ellipse, true},
      {"deviation just within", 2.99f, 40.0f, 30.0f, arcseg::record_kind::ellipse, true},
      {"deviation at the tolerance", 3.0f, 40.0f, 30.0f, arcseg::record_kind::ellipse, false},
      {"deviation not a number", std::nanf(""), 40.0f, 30.0f, arcseg::record_kind::ellipse, false},
      {"needle-thin", 0.5f, 40.0f, 1.2f, arcseg::record_kind::ellipse, false},
      {"needle by ratio", 0.5f, 400.0f, 30.0f, arcseg::record_kind::ellipse, false},
      {"minor semi-axis first", 0.5f, 3.0f, 40.0f, arcseg::record_kind::ellipse, false},
      {"ratio just enough", 0.5f, 100.0f, 10.0f, arcseg::record_kind::ellipse, true},
      {"line record", 0.0f, 0.0f, 0.0f, arcseg::record_kind::line, false},
      {"infinite axis", 0.5f, INFINITY, 30.0f, arcseg::record_kind::ellipse, false},
  };
  for (const record_case& c : cases) {
    SCOPED_TRACE(c.name);
    arcseg::record r;
    r.kind = c.kind;
    r.deviation = c.deviation;
    r.fit_a = c.fit_a;
    r.fit_b = c.fit_b;
    r.first_index = 0;
    r.last_index = 40;
    EXPECT_EQ(arcseg::ellipses::usable_arc(r, {}), c.usable);
  }
}

TEST(ellipse_detection, coverage_is_a_fraction_of_the_circumference) {
  const shape e{100.0, 100.0, 50.0, 25.0, 0.0};
  struct coverage_case {
    const char* name;
    std::vector<std::pair<double, double>> pieces;
    double expected;
  };
  // By arc length: the quarter from t = 0 to pi/2 is a quarter of the
  // circumference by symmetry; the half from -pi/2 to pi/2 a half.
  const coverage_case cases[] = {
      {"whole", {{0.0, 2 * pi}}, 1.0},
      {"half", {{-pi / 2, pi / 2}}, 0.5},
      {"quarter", {{0.0, pi / 2}}, 0.25},
      {"two opposite quarters", {{0.0, pi / 2}, {pi, 1.5 * pi}}, 0.5},
      {"nothing", {}, 0.0},
  };
  for (const coverage_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<chain> chains;
    for (const auto& [t0, t1] : c.pieces) chains.push_back(ellipse_arc({e.cx, e.cy, e.a, e.b, e.theta}, t0, t1));
    const std::vector<std::span<const arcseg::pixel>> spans(chains.begin(), chains.end());
    const arcseg::ellipses::pixel_map map(spans);
    // Within a pixel of the ends on each side.
    EXPECT_NEAR(arcseg::ellipses::coverage({e.cx, e.cy, e.a, e.b, e.theta}, map), c.expected, 0.02);
  }
}

// A kept detection claims the pixels within a pixel of its samples block by
// block, each where a later detection's box meets the block's box: every block's
// box, and the whole ellipse's, must hold every position within a pixel of its
// samples, with room for their rounding, or a claim could leave pixels that a
// later detection then counts. Large and small ellipses, round and thin, where
// a block's arc strays farthest from its ends' chord.
TEST(ellipse_detection, sample_boxes_hold_the_pixels_near_their_samples) {
  using arcseg::ellipses::sample_box;
  const arcseg::ellipses::ellipse shapes[] = {
      {600.5, 500.25, 480.0, 470.0, 0.3},  // round and large: blocks of a pixel a sample
      {300.0, 200.0, 300.0, 30.0, -1.1},   // thin: the blocks at its tips turn fastest
      {40.0, 50.0, 90.0, 60.0, 0.0},       // 1024 samples, half a pixel apart
      {10.0, 10.0, 5.0, 4.0, 2.0},         // the least count of samples, one block
  };
  for (const auto& e : shapes) {
    SCOPED_TRACE(::testing::Message() << "semi-axes " << e.a << " and " << e.b);
    const int samples = arcseg::ellipses::sample_count(e);
    const sample_box whole(e);
    double least_room = 1e9;
    int k = 0;
    arcseg::ellipses::for_each_sample(e, [&](double x, double y, double) {
      const sample_box block(e, k / arcseg::ellipses::sample_block, samples);
      for (const sample_box& b : {whole, block}) {
        least_room = std::min({least_room, x - 1.0 - b.min_x, b.max_x - (x + 1.0), y - 1.0 - b.min_y,
                               b.max_y - (y + 1.0)});
      }
      ++k;
    });
    EXPECT_EQ(k, samples);
    // At least a pixel to spare for rounding beyond the pixel about each sample.
    EXPECT_GE(least_room, 1.0);
  }
}

// The samples of an ellipse, walked four blocks at a time in lanes of every
// width, are the samples of the plain walk: each block's first cosine and sine
// from its parameter, the others turned by the step, bit for bit, from any
// block on. Their nearness is kept block by block, and the coverage it gives is
// the coverage, bit for bit.
TEST(ellipse_detection, samples_and_their_nearness_are_the_same_in_every_form_and_block_by_block) {
  using arcseg::kernel_choice;
  using arcseg::ellipses::sample_block;
  std::vector<kernel_choice> forms{kernel_choice::at_most(kernel_choice::plain)};
  if (kernel_choice::fastest().level >= kernel_choice::narrow) forms.push_back(kernel_choice::at_most(kernel_choice::narrow));
  if (kernel_choice::fastest().level >= kernel_choice::wide) forms.push_back(kernel_choice::at_most(kernel_choice::wide));
  const arcseg::ellipses::ellipse shapes[] = {
      {600.5, 500.25, 480.0, 470.0, 0.3},  // a pixel a sample, a last block part full
      {300.0, 200.0, 300.0, 30.0, -1.1},
      {40.0, 50.0, 90.0, 60.0, 0.0},       // 1024 samples, sixteen full blocks
      {10.0, 10.0, 5.0, 4.0, 2.0},         // one block
  };
  struct sample {
    double x, y, arc;
  };
  for (const auto& e : shapes) {
    SCOPED_TRACE(::testing::Message() << "semi-axes " << e.a << " and " << e.b);
    const int samples = arcseg::ellipses::sample_count(e);
    const double dt = 2.0 * pi / samples;
    std::vector<sample> want;
    double ct = 1.0, st = 0.0;
    for (int k = 0; k < samples; ++k) {
      if (k % sample_block == 0) {
        ct = std::cos(k * dt);
        st = std::sin(k * dt);
      }
      const double u = e.a * ct, v = e.b * st;
      const double speed_u = e.a * st, speed_v = e.b * ct;
      want.push_back({e.cx + std::cos(e.theta) * u - std::sin(e.theta) * v,
                      e.cy + std::sin(e.theta) * u + std::cos(e.theta) * v,
                      std::sqrt(speed_u * speed_u + speed_v * speed_v) * dt});
      const double turned = ct * std::cos(dt) - st * std::sin(dt);
      st = st * std::cos(dt) + ct * std::sin(dt);
      ct = turned;
    }
    // Half the ellipse in pixels, for nearness.
    const chain half = ellipse_arc({e.cx, e.cy, e.a, e.b, e.theta}, 0.3, 0.3 + pi);
    const std::vector<std::span<const arcseg::pixel>> spans{half};
    const arcseg::ellipses::pixel_map map(spans);
    const double cover = arcseg::ellipses::coverage(e, map, forms[0]);
    EXPECT_GT(cover, 0.3);
    EXPECT_LT(cover, 0.7);
    for (const kernel_choice& form : forms) {
      SCOPED_TRACE(static_cast<int>(form.level));
      for (const int first : {0, 3 * sample_block}) {
        const int end = std::min(samples, 5 * sample_block + 10);
        int k = first;
        arcseg::ellipses::for_each_sample_between(
            e, first, end,
            [&](double x, double y, double arc) {
              ASSERT_LT(k, end);
              EXPECT_EQ(x, want[static_cast<std::size_t>(k)].x) << k;
              EXPECT_EQ(y, want[static_cast<std::size_t>(k)].y) << k;
              EXPECT_EQ(arc, want[static_cast<std::size_t>(k)].arc) << k;
              ++k;
            },
            form);
        EXPECT_EQ(k, std::max(first, end));
      }
      std::vector<std::uint64_t> near;
      EXPECT_EQ(arcseg::ellipses::coverage(e, map, form, &near), cover);
      ASSERT_EQ(near.size(), static_cast<std::size_t>((samples + sample_block - 1) / sample_block));
      EXPECT_EQ(arcseg::ellipses::coverage_of_near_samples(e, near, form), cover);
      for (std::size_t b = 0; b < near.size(); ++b) {
        EXPECT_EQ(arcseg::ellipses::near_samples_of_block(e, static_cast<int>(b), map, form), near[b]) << b;
      }
      // Nothing near: no coverage, from the samples' nearness as from the map.
      std::vector<std::uint64_t> none(near.size(), 0);
      EXPECT_EQ(arcseg::ellipses::coverage_of_near_samples(e, none, form), 0.0);
    }
  }
}

// The nearness of many points at once, in every form, is near() of each: about
// the chain's pixels, at the bitmap's edges (where a window leaves it), far
// outside it, beyond the measured square and not a number.
TEST(ellipse_detection, nearness_of_many_points_is_the_nearness_of_each) {
  using arcseg::kernel_choice;
  std::vector<kernel_choice> forms{kernel_choice::at_most(kernel_choice::plain)};
  if (kernel_choice::fastest().level >= kernel_choice::narrow) forms.push_back(kernel_choice::at_most(kernel_choice::narrow));
  if (kernel_choice::fastest().level >= kernel_choice::wide) forms.push_back(kernel_choice::at_most(kernel_choice::wide));
  const chain ring = ellipse_chain({60.0, 40.0, 50.0, 30.0, 0.4});
  const std::vector<std::span<const arcseg::pixel>> spans{ring};
  const arcseg::ellipses::pixel_map map(spans);
  std::vector<double> xs, ys;
  std::uint64_t state = 7;
  const auto uniform = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  for (const arcseg::pixel& p : ring) {
    for (int k = 0; k < 3; ++k) {
      xs.push_back(p.x + 2.4 * (uniform() - 0.5));
      ys.push_back(p.y + 2.4 * (uniform() - 0.5));
    }
  }
  for (int k = 0; k < 400; ++k) {
    xs.push_back(-10.0 + 140.0 * uniform());
    ys.push_back(-10.0 + 100.0 * uniform());
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const auto& [x, y] : std::vector<std::pair<double, double>>{
           {1e9, 5.0}, {5.0, -1e9}, {40000.0, 40.0}, {-39999.5, 10.0}, {nan, 3.0}, {3.0, nan}, {12.0, 10.5}}) {
    xs.push_back(x);
    ys.push_back(y);
  }
  std::vector<unsigned char> want(xs.size());
  int near_count = 0;
  for (std::size_t k = 0; k < xs.size(); ++k) {
    want[k] = map.near(xs[k], ys[k]) ? 1 : 0;
    near_count += want[k];
  }
  EXPECT_GT(near_count, 300);
  EXPECT_LT(near_count, static_cast<int>(xs.size()) - 300);
  const auto expect_as_near = [&forms](const arcseg::ellipses::pixel_map& m, const std::vector<double>& x,
                                       const std::vector<double>& y, const std::vector<unsigned char>& expected) {
    for (const kernel_choice& form : forms) {
      // Every count, so that every tail of a group of four comes up.
      for (const std::size_t from : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
        std::vector<unsigned char> got(x.size() - from, 9);
        m.near_many(x.data() + from, y.data() + from, static_cast<int>(x.size() - from), got.data(), form);
        for (std::size_t k = from; k < x.size(); ++k) {
          ASSERT_EQ(got[k - from], expected[k])
              << "form " << static_cast<int>(form.level) << ", (" << x[k] << ", " << y[k] << ")";
        }
      }
    }
  };
  expect_as_near(map, xs, ys, want);
  // At the bitmap's right edge: the windows of points on its last column but
  // one reach a position past it, which a row's bits would wrap to the next
  // row's first (here a pixel of the line down the left edge). No pixel lies
  // near them.
  chain edges = ellipses_test::segment(0, 0, 0, 80);
  edges.push_back({120, 0});
  const std::vector<std::span<const arcseg::pixel>> edge_spans{edges};
  const arcseg::ellipses::pixel_map edge_map(edge_spans);
  std::vector<double> ex, ey;
  for (int y = 4; y < 78; ++y) {
    ex.push_back(120.0);
    ey.push_back(y);
    ex.push_back(0.0);
    ey.push_back(y + 0.25);
  }
  std::vector<unsigned char> edge_want(ex.size());
  for (std::size_t k = 0; k < ex.size(); ++k) {
    edge_want[k] = edge_map.near(ex[k], ey[k]) ? 1 : 0;
    EXPECT_EQ(edge_want[k], ex[k] == 0.0 ? 1 : 0) << ex[k] << ", " << ey[k];
  }
  expect_as_near(edge_map, ex, ey, edge_want);
}

// A map over a box too wide for a bitmap (far pixels with the ellipse's) keeps
// its pixels in tiles, and answers as the bitmap does, erased pixels included.
TEST(ellipse_detection, pixel_map_over_a_wide_box) {
  const shape e{100.0, 100.0, 50.0, 25.0, 0.0};
  const chain arc = ellipse_arc(e, -pi / 2, pi / 2);
  const chain far{{30000, 30000}, {-30000, -29001}};
  const std::vector<std::span<const arcseg::pixel>> narrow_spans{arc};
  const std::vector<std::span<const arcseg::pixel>> wide_spans{arc, far};
  arcseg::ellipses::pixel_map narrow(narrow_spans);
  arcseg::ellipses::pixel_map wide(wide_spans);
  EXPECT_TRUE(wide.contains(30000, 30000));
  const arcseg::ellipses::ellipse whole{e.cx, e.cy, e.a, e.b, e.theta};
  // A circle through the arc's right end takes the arc's pixels there.
  const arcseg::ellipses::ellipse crossing{125.0, 100.0, 25.0, 25.0, 0.0};
  const double before = arcseg::ellipses::coverage(whole, wide);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "before erasing" : "after erasing");
    EXPECT_EQ(arcseg::ellipses::coverage(whole, wide), arcseg::ellipses::coverage(whole, narrow));
    for (const arcseg::pixel& p : arc) {
      EXPECT_EQ(wide.contains(p.x, p.y), narrow.contains(p.x, p.y));
      EXPECT_EQ(wide.near(p.x + 0.6, p.y - 0.3), narrow.near(p.x + 0.6, p.y - 0.3));
    }
    narrow.erase_near(crossing);
    wide.erase_near(crossing);
  }
  EXPECT_LT(arcseg::ellipses::coverage(whole, wide), before - 0.03);
  // Erasures kept from a point on are taken back and made again, in turn, in
  // both forms of the map.
  for (arcseg::ellipses::pixel_map* m : {&narrow, &wide}) {
    const double erased_once = arcseg::ellipses::coverage(whole, *m);
    m->keep_changes();
    m->erase_near(whole);
    const double erased_twice = arcseg::ellipses::coverage(whole, *m);
    EXPECT_LT(erased_twice, erased_once - 0.03);
    for (int round = 0; round < 2; ++round) {
      m->take_back_changes();
      EXPECT_EQ(arcseg::ellipses::coverage(whole, *m), erased_once);
      m->make_changes_again();
      EXPECT_EQ(arcseg::ellipses::coverage(whole, *m), erased_twice);
    }
  }
  EXPECT_TRUE(wide.contains(-30000, -29001));
  EXPECT_FALSE(wide.contains(-29999, -29001));
  wide.erase(30000, 30000);
  EXPECT_FALSE(wide.contains(30000, 30000));
  EXPECT_TRUE(wide.contains(-30000, -29001));
}

TEST(ellipse_detection, result_is_sorted_and_repeatable) {
  scene s;
  s.chains.push_back(ellipse_chain({300.0, 300.0, 100.0, 70.0, 0.2}));
  s.chains.push_back(ellipse_arc({80.0, 90.0, 40.0, 40.0, 0.0}, 0.0, 4.0));
  s.chains.push_back(ellipse_chain({500.0, 120.0, 20.0, 12.0, -0.7}));
  const auto found = s.detect();
  ASSERT_EQ(found.size(), 3u);
  for (std::size_t k = 1; k < found.size(); ++k) EXPECT_GE(found[k - 1].score, found[k].score);
  // The partial circle scores below the whole ellipses.
  EXPECT_NEAR(found.back().centre_x, 80.0, 0.2);
  const auto again = s.detect();
  ASSERT_EQ(again.size(), found.size());
  for (std::size_t k = 0; k < found.size(); ++k) {
    EXPECT_EQ(again[k].centre_x, found[k].centre_x);
    EXPECT_EQ(again[k].major, found[k].major);
    EXPECT_EQ(again[k].arcs, found[k].arcs);
  }
  // The lists given in another order give the same ellipses.
  scene reversed;
  reversed.chains = {s.chains[2], s.chains[1], s.chains[0]};
  const auto other = reversed.detect();
  ASSERT_EQ(other.size(), found.size());
  for (std::size_t k = 0; k < found.size(); ++k) {
    EXPECT_NEAR(other[k].centre_x, found[k].centre_x, 1e-9);
    EXPECT_NEAR(other[k].major, found[k].major, 1e-9);
  }
}

// Every form of the vector kernels gives the same detections, to the last bit:
// on the bundled shapes and on a scene of broken ellipses among straight runs.
TEST(ellipse_detection, every_kernel_form_gives_the_same_detections) {
  std::vector<scene> scenes(2);
  for (const arcseg::pixel_list& list : arcseg::read_pixel_file(ARCSEG_EXAMPLES "/shapes.pix")) {
    scenes[0].chains.push_back(list.pixels);
  }
  for (int k = 0; k < 12; ++k) {
    const shape e{60.0 + 90.0 * (k % 4) + 0.37 * k, 70.0 + 110.0 * (k / 4) + 0.21 * k, 12.0 + 4.0 * k,
                  9.0 + 2.5 * k, 0.3 * k};
    const double gap = 0.2 + 0.05 * k;
    scenes[1].chains.push_back(ellipse_arc(e, 0.0, pi - gap));
    scenes[1].chains.push_back(ellipse_arc(e, pi, 2.0 * pi - gap));
    scenes[1].chains.push_back(segment(e.cx - e.a, e.cy + 3.0, e.cx + 0.5 * e.a, e.cy - e.b));
  }
  for (std::size_t n = 0; n < scenes.size(); ++n) {
    SCOPED_TRACE(n);
    arcseg::ellipse_options fastest;
    const auto want = scenes[n].detect(fastest);
    EXPECT_GE(want.size(), n == 0 ? 1u : 10u);
    for (const arcseg::kernels forms : {arcseg::kernels::narrow, arcseg::kernels::portable}) {
      arcseg::ellipse_options options;
      options.forms = forms;
      const auto got = scenes[n].detect(options);
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(got[k].centre_x, want[k].centre_x);
        EXPECT_EQ(got[k].centre_y, want[k].centre_y);
        EXPECT_EQ(got[k].major, want[k].major);
        EXPECT_EQ(got[k].minor, want[k].minor);
        EXPECT_EQ(got[k].rotation, want[k].rotation);
        EXPECT_EQ(got[k].coverage, want[k].coverage);
        EXPECT_EQ(got[k].rms, want[k].rms);
        EXPECT_EQ(got[k].score, want[k].score);
        EXPECT_EQ(got[k].pixels, want[k].pixels);
        EXPECT_EQ(got[k].arcs, want[k].arcs);
      }
    }
  }
}

TEST(ellipse_detection, records_must_fit_their_chains) {
  scene s;
  s.chains.push_back(ellipse_chain({50.0, 50.0, 20.0, 20.0, 0.0}));
  s.describe();
  const auto spans = s.spans();
  const std::vector<std::vector<arcseg::record>> none;
  EXPECT_THROW(arcseg::detect_ellipses(spans, none), std::invalid_argument);
  auto bad = s.records;
  bad[0][0].last_index = static_cast<int>(s.chains[0].size());
  EXPECT_THROW(arcseg::detect_ellipses(spans, bad), std::invalid_argument);
  EXPECT_TRUE(arcseg::detect_ellipses({}, none).empty());
}

TEST(ellipse_detection, csv_rows) {
  ellipse_detection d;
  d.centre_x = 100.123456;
  d.centre_y = -3.5;
  d.major = 40.0;
  d.minor = 20.25;
  d.rotation = -0.5;
  d.coverage = 0.875;
  d.score = 0.8;
  d.arcs = {{0, 0}, {0, 2}, {3, 1}};
  const std::vector<ellipse_detection> one{d};
  EXPECT_EQ(arcseg::format_detections(one),
            "centre_x,centre_y,major,minor,rotation,coverage,arcs,score,records\n"
            "100.1235,-3.5000,40.0000,20.2500,-0.500000,0.8750,3,0.8000,1:1 1:3 4:2\n");
  const std::vector<int> numbers{7, 8, 9, 12};
  EXPECT_EQ(arcseg::format_detections(one, numbers),
            "centre_x,centre_y,major,minor,rotation,coverage,arcs,score,records\n"
            "100.1235,-3.5000,40.0000,20.2500,-0.500000,0.8750,3,0.8000,7:1 7:3 12:2\n");
  EXPECT_EQ(arcseg::format_detections({}), "centre_x,centre_y,major,minor,rotation,coverage,arcs,score,records\n");
  // A circle's rotation a hair below zero is written as zero, without a sign.
  d.rotation = -3e-9;
  d.arcs = {{0, 0}};
  const std::vector<ellipse_detection> circle{d};
  EXPECT_EQ(arcseg::format_detections(circle),
            "centre_x,centre_y,major,minor,rotation,coverage,arcs,score,records\n"
            "100.1235,-3.5000,40.0000,20.2500,0.000000,0.8750,1,0.8000,1:1\n");
  // An upright axis a hair past the quarter turn is written as +pi/2, like one
  // a hair short of it; one that rounds to a different value keeps its own.
  const double quarter = std::acos(0.0);
  for (const auto& [rotation, written] : std::vector<std::pair<double, const char*>>{
           {-quarter + 1e-9, "1.570796"}, {quarter, "1.570796"}, {-quarter + 2e-6, "-1.570794"}}) {
    d.rotation = rotation;
    const std::vector<ellipse_detection> upright{d};
    EXPECT_EQ(arcseg::format_detections(upright),
              std::string("centre_x,centre_y,major,minor,rotation,coverage,arcs,score,records\n"
                          "100.1235,-3.5000,40.0000,20.2500,") +
                  written + ",0.8750,1,0.8000,1:1\n");
  }
}

// Records from a description file: arcseg's own description gives back the
// records describe gives; a line from elsewhere gives its written values.
TEST(ellipse_detection, records_of_a_description) {
  scene s;
  s.chains.push_back(ellipse_chain({60.0, 60.0, 30.0, 20.0, 0.2}));
  s.chains.push_back(ellipse_arc({200.0, 60.0, 40.0, 40.0, 0.0}, 0.0, 3.0));
  s.describe();
  std::vector<arcseg::pixel_list> lists(2);
  for (int l = 0; l < 2; ++l) {
    lists[l].number = l + 1;
    lists[l].pixels = s.chains[l];
  }
  arcseg::description desc;
  for (int l = 0; l < 2; ++l) {
    arcseg::described_list dl;
    dl.number = l + 1;
    for (const arcseg::record& r : s.records[l]) {
      arcseg::described_record d;
      d.ellipse = r.kind == arcseg::record_kind::ellipse;
      d.significance = r.significance;
      d.centre_x = r.centre_x;
      d.centre_y = r.centre_y;
      d.start_x = r.first_x;
      d.start_y = r.first_y;
      d.end_x = r.last_x;
      d.end_y = r.last_y;
      // As the file holds them: six decimals.
      d.significance = std::round(static_cast<double>(r.significance) * 1e6) / 1e6;
      d.major_axis = std::round(static_cast<double>(r.major_axis) * 1e6) / 1e6;
      d.minor_axis = std::round(static_cast<double>(r.minor_axis) * 1e6) / 1e6;
      d.rotation = std::round(static_cast<double>(r.rotation) * 1e6) / 1e6;
      d.direction = static_cast<int>(r.direction);
      dl.records.push_back(d);
    }
    desc.lists.push_back(dl);
  }
  const auto measured = arcseg::records_of_description(lists, desc);
  ASSERT_EQ(measured.size(), 2u);
  for (int l = 0; l < 2; ++l) {
    ASSERT_EQ(measured[l].size(), s.records[l].size());
    for (std::size_t k = 0; k < measured[l].size(); ++k) {
      EXPECT_EQ(measured[l][k].exact_centre_x, s.records[l][k].exact_centre_x);
      EXPECT_EQ(measured[l][k].first_index, s.records[l][k].first_index);
      EXPECT_EQ(measured[l][k].last_index, s.records[l][k].last_index);
    }
  }
  // Every record, lines among them, has the values describe gave it.
  for (int l = 0; l < 2; ++l) EXPECT_TRUE(same_records(measured[l], s.records[l]));
  // A line changed in its centre: that list's record is taken from the line.
  desc.lists[1].records[0].centre_x += 1;
  const auto foreign = arcseg::records_of_description(lists, desc);
  EXPECT_EQ(foreign[0][0].exact_centre_x, s.records[0][0].exact_centre_x);
  EXPECT_EQ(foreign[1][0].exact_centre_x, static_cast<float>(desc.lists[1].records[0].centre_x));
  EXPECT_EQ(foreign[1][0].first_index, s.records[1][0].first_index);
  EXPECT_EQ(foreign[1][0].last_index, s.records[1][0].last_index);

  // Lists that do not belong.
  arcseg::description stray = desc;
  stray.lists[1].number = 5;
  EXPECT_THROW(arcseg::records_of_description(lists, stray), arcseg::description_mismatch);
  arcseg::description moved = desc;
  moved.lists[0].records[0].start_x += 1000;
  EXPECT_THROW(arcseg::records_of_description(lists, moved), arcseg::description_mismatch);
}

// A chain that comes back over its own pixels: the records of its description
// file are still placed where describe put them, though a record's last pixel
// comes earlier in its own stretch too. Here a circle is run round once and a
// third, a line runs out and back, and a circle's chain goes on into a line;
// and lists of one pixel and of two, whose records are of one pixel and two.
TEST(ellipse_detection, records_of_a_chain_that_holds_a_pixel_twice) {
  scene s;
  s.chains.push_back(ellipse_arc({60.0, 60.0, 30.0, 30.0, 0.0}, 0.0, 2.0 * pi * 4.0 / 3.0));
  chain out_and_back = ellipses_test::segment(150.0, 10.0, 190.0, 30.0);
  const chain back = ellipses_test::segment(190.0, 30.0, 150.0, 10.0);
  out_and_back.insert(out_and_back.end(), back.begin() + 1, back.end());
  s.chains.push_back(out_and_back);
  chain on = ellipse_arc({260.0, 60.0, 25.0, 15.0, 0.4}, 0.0, 2.0 * pi * 1.1);
  const chain tail = ellipses_test::segment(on.back().x, on.back().y, on.back().x + 30.0, on.back().y);
  on.insert(on.end(), tail.begin() + 1, tail.end());
  s.chains.push_back(on);
  s.chains.push_back(chain{{7, 9}});
  s.chains.push_back(chain{{7, 9}, {8, 9}});
  s.describe();
  std::vector<arcseg::pixel_list> lists(s.chains.size());
  std::string text;
  arcseg::append_description_header(text);
  for (std::size_t l = 0; l < s.chains.size(); ++l) {
    lists[l].number = static_cast<int>(l) + 1;
    lists[l].pixels = s.chains[l];
    arcseg::append_description_list(text, lists[l].number, s.records[l]);
  }
  arcseg::append_description_end(text);
  // Some record of the first list ends on a pixel its own stretch passed before.
  bool revisited = false;
  for (const arcseg::record& r : s.records[0]) {
    const auto begin = s.chains[0].begin();
    revisited = revisited || std::find(begin + r.first_index + 1, begin + r.last_index,
                                       s.chains[0][static_cast<std::size_t>(r.last_index)]) != begin + r.last_index;
  }
  ASSERT_TRUE(revisited);

  std::FILE* in = fmemopen(text.data(), text.size(), "r");
  ASSERT_NE(in, nullptr);
  arcseg::description desc;
  std::string error;
  ASSERT_TRUE(arcseg::read_description(in, &desc, &error)) << error;
  std::fclose(in);
  const auto measured = arcseg::records_of_description(lists, desc);
  ASSERT_EQ(measured.size(), s.records.size());
  for (std::size_t l = 0; l < s.records.size(); ++l) {
    SCOPED_TRACE("list " + std::to_string(l + 1));
    EXPECT_TRUE(same_records(measured[l], s.records[l]));
  }
}

}  // namespace
