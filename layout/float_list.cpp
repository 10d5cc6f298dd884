// The floats of a block formatting context as bands of page height.
#include "float_list.h"

#include <algorithm>
#include <cmath>

namespace qb::layout {

std::map<double, FloatList::Band>::iterator FloatList::cut_at(double y)
{
  auto at = bands_.lower_bound(y);
  if (at != bands_.end() && at->first == y)
    return at;
  // Both halves of a cut band are covered by the same floats.
  Band copy = at == bands_.begin() ? Band{} : std::prev(at)->second;
  return bands_.emplace_hint(at, y, copy);
}

void FloatList::add(const Float &f)
{
  if (std::isnan(f.top) || std::isnan(f.bottom) || std::isnan(f.width))
    return; // placed nowhere: no question finds it
  bottoms_.insert(f.bottom);
  lowest_[f.side] = std::max(lowest_[f.side], f.bottom);
  if (!(f.top < f.bottom))
    return; // covers no height
  auto first = cut_at(f.top);
  auto end = cut_at(f.bottom);
  for (auto band = first; band != end; ++band)
    band->second.width[f.side] += f.width;
}

void FloatList::widths_at(double y, double &left, double &right) const
{
  left = right = 0;
  auto after = bands_.upper_bound(y);
  if (after == bands_.begin())
    return;
  const Band &band = std::prev(after)->second;
  left = band.width[0];
  right = band.width[1];
}

double FloatList::next_bottom(double y) const
{
  auto next = bottoms_.upper_bound(y);
  return next == bottoms_.end() ? -1 : *next;
}

} // namespace qb::layout
