// The string sort of the trie builder: a three-way radix quicksort over byte strings that also
// counts the distinct strings.
//
// It sorts any random-access range of records that offer `length()` and `operator[]` (keys read
// forwards or backwards, tail entries), comparing bytes as unsigned values; a string that ends
// first sorts first. Ranges of 10 records or fewer go to insertion sort. The returned count sizes
// the builder's transition cache; the order of equal strings is unspecified.
#ifndef I18N_INPUT_ENGINE_MARISA_GRIMOIRE_ALGORITHM_SORT_H_
#define I18N_INPUT_ENGINE_MARISA_GRIMOIRE_ALGORITHM_SORT_H_

#include <cstddef>
#include <utility>

namespace marisa {
namespace grimoire {
namespace algorithm {
namespace details {

enum { INSERTION_SORT_THRESHOLD = 10 };

// The byte at `depth` as 0 to 255, or -1 when the string is not longer than `depth`.
template <typename T>
int get_label(const T& unit, std::size_t depth) {
  return (depth < unit.length()) ? static_cast<int>(static_cast<unsigned char>(unit[depth])) : -1;
}

template <typename T>
int median(const T& a, const T& b, const T& c, std::size_t depth) {
  const int x = get_label(a, depth);
  const int y = get_label(b, depth);
  const int z = get_label(c, depth);
  if (x < y) {
    if (y < z) {
      return y;
    }
    return (x < z) ? z : x;
  }
  if (x < z) {
    return x;
  }
  return (y < z) ? z : y;
}

// Compares the strings from `depth` on: negative, zero or positive.
template <typename T>
int compare(const T& lhs, const T& rhs, std::size_t depth) {
  for (std::size_t i = depth; i < lhs.length(); ++i) {
    if (i == rhs.length()) {
      return 1;
    }
    if (lhs[i] != rhs[i]) {
      return static_cast<int>(static_cast<unsigned char>(lhs[i])) -
             static_cast<int>(static_cast<unsigned char>(rhs[i]));
    }
  }
  return (lhs.length() == rhs.length()) ? 0 : -1;
}

// Sorts [l, r) (at least one record) and answers the number of distinct strings.
template <typename Iterator>
std::size_t insertion_sort(Iterator l, Iterator r, std::size_t depth) {
  std::size_t count = 1;
  for (Iterator i = l + 1; i < r; ++i) {
    int result = 0;
    for (Iterator j = i; j > l; --j) {
      result = compare(*(j - 1), *j, depth);
      if (result <= 0) {
        break;
      }
      std::swap(*(j - 1), *j);
    }
    // A record that stops beside an equal one adds no new string.
    if (result != 0) {
      ++count;
    }
  }
  return count;
}

// Counts a part of one record as one string, and sorts a larger part.
template <typename Iterator>
std::size_t sort(Iterator l, Iterator r, std::size_t depth);

template <typename Iterator>
std::size_t sort_part(Iterator l, Iterator r, std::size_t depth) {
  if ((r - l) == 1) {
    return 1;
  }
  return ((r - l) > 1) ? sort(l, r, depth) : 0;
}

// The part whose records all have `pivot` at depth - 1: one string when the pivot is the end of
// the strings, else sorted from the next byte.
template <typename Iterator>
std::size_t sort_middle(Iterator l, Iterator r, int pivot, std::size_t depth) {
  if ((r - l) == 1 || pivot == -1) {
    return 1;
  }
  return sort(l, r, depth);
}

template <typename Iterator>
std::size_t sort(Iterator l, Iterator r, std::size_t depth) {
  std::size_t count = 0;
  while ((r - l) > INSERTION_SORT_THRESHOLD) {
    const int pivot = median(*l, *(l + (r - l) / 2), *(r - 1), depth);

    // Three-way partition: [l, lt) below the pivot, [lt, gt) equal, [gt, r) above.
    Iterator lt = l;
    Iterator gt = r;
    Iterator i = l;
    while (i < gt) {
      const int label = get_label(*i, depth);
      if (label < pivot) {
        std::swap(*lt, *i);
        ++lt;
        ++i;
      } else if (label > pivot) {
        --gt;
        std::swap(*i, *gt);
      } else {
        ++i;
      }
    }

    const auto left = lt - l;
    const auto middle = gt - lt;
    const auto right = r - gt;
    if (left > middle || right > middle) {
      count += sort_middle(lt, gt, pivot, depth + 1);
      if (left < right) {
        count += sort_part(l, lt, depth);
        l = gt;
      } else {
        count += sort_part(gt, r, depth);
        r = lt;
      }
    } else {
      count += sort_part(l, lt, depth);
      count += sort_part(gt, r, depth);
      l = lt;
      r = gt;
      if (middle == 1 || pivot == -1) {
        ++count;
        l = r;
      } else {
        ++depth;
      }
    }
  }
  if ((r - l) > 1) {
    count += insertion_sort(l, r, depth);
  }
  return count;
}

}  // namespace details

// Sorts [begin, end) and answers the number of distinct strings.
template <typename Iterator>
std::size_t sort(Iterator begin, Iterator end) {
  return details::sort(begin, end, 0);
}

}  // namespace algorithm
}  // namespace grimoire
}  // namespace marisa

#endif  // I18N_INPUT_ENGINE_MARISA_GRIMOIRE_ALGORITHM_SORT_H_
