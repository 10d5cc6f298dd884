// The floats of one block formatting context, for the questions block layout asks
// of them at a height y: how wide the left and right floats there are, where the
// next float ends below y, and how low the floats of a side reach.
//
// A page may hold tens of thousands of floats, and layout asks at every float and
// line, walking down from the flow's cursor. So the floats are kept as bands: the
// page heights where a float starts or ends cut the flow into bands, and each band
// holds the widths of the floats that cover it, added in placement order as a sum
// over the whole list would add them. A question costs a look-up instead of a scan
// of every float placed so far.
#pragma once

#include <limits>
#include <map>
#include <set>

#include "qb_box.h"

namespace qb::layout {

struct Float {
  qb_box *box;
  int side; // 0 left, 1 right
  double top, bottom, width;
};

class FloatList {
public:
  void add(const Float &f);
  bool empty() const { return bottoms_.empty(); }
  // The lowest bottom of the floats of `side` (0 left, 1 right), -infinity without any.
  double lowest(int side) const { return lowest_[side]; }
  // The widths of the left and right floats that cover y (top <= y < bottom).
  void widths_at(double y, double &left, double &right) const;
  // The nearest float bottom below y; -1 when no float ends below y.
  double next_bottom(double y) const;

private:
  struct Band {
    double width[2] = {0, 0}; // of the left and right floats covering the band
  };
  // Makes `y` the start of a band; returns it.
  std::map<double, Band>::iterator cut_at(double y);

  std::map<double, Band> bands_; // by start; a band ends where the next one starts
  std::multiset<double> bottoms_;
  double lowest_[2] = {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
};

} // namespace qb::layout
