// The growth rule of a cell in one step, written once for every kernel: the
// plain kernel applies it to one cell, a vector kernel to the cells in its
// lanes. A lanes type L holds the step's inputs as its lanes need them and
// says how values are compared and picked; the rule is the same for each L.
//
// A vector kernel's operations may only be inlined into functions compiled
// for its processor features, so each kernel's file includes this one inside
// its unnamed namespace, with VERDALIS_RULE_TARGET defined as its target
// attribute or as nothing: every kernel has a copy of its own, and none is
// seen by another. Hence no include guard. (The world includes it too, with
// no target, for the gray of a cell it holds.)
//
// L has: Word (32-bit unsigned values), Real (doubles) and Mask (one bit a
// cell); the members step, deathAge (as a Word), base, baseCode, zero and
// one; and the operations Any, Above (signed), Below, Equal, And, AndNot (not
// a, and b), Pick (mask ? yes : no), ProbOf (a probability's value from its
// code, see prob_table.h) and SquareWhere (the code of the square, where the
// mask is set).

// The gray the rule gives a cell of this age and state, (255 - 5 Age) State
// in 32 bits, on one cell's unsigned words or on lanes of them.
template <class Word>
VERDALIS_RULE_TARGET [[gnu::always_inline]] inline Word GrayOfAge(Word age, Word state)
{
    return (255u - 5u * age) * state;
}

// The fields of a cell that the rule reads and writes, one lane a cell; prob
// is a code of the world's table of probabilities.
template <class L> struct Growing {
    typename L::Word prob, born, age, state, gray;
};

// One step of the cells in c, with their neighbour flags and their draws in
// [0, 1) (a draw is read only where its cell is flagged). Age is worked out
// from Born; a cell older than the death age dies with its Prob back at the
// base. A flagged cell whose draw falls below Prob is alive from now on, its
// clock restarted if it was dead; one that misses has its Prob squared, and
// its clock restarted if Prob was still the base. Gray is (255 - 5 Age) State
// in 32 bits.
//
// k.Any(mask) decides whether a part is worked out at all: a single cell
// skips what does not apply to it (most draws miss, again and again, and the
// branches learn that), while a vector kernel answers true at compile time
// and picks lane by lane without a branch.
template <class L>
VERDALIS_RULE_TARGET [[gnu::always_inline]] inline void
Grow(const L& k, Growing<L>& c, typename L::Mask flagged, const typename L::Real& draw)
{
    c.age = k.step - c.born;
    const auto old = k.Above(c.age, k.deathAge);
    if (k.Any(old)) {
        c.age = k.Pick(old, k.zero, c.age);
        c.state = k.Pick(old, k.zero, c.state);
        c.prob = k.Pick(old, k.baseCode, c.prob);
    }
    if (k.Any(flagged)) {
        const auto prob = k.ProbOf(c.prob);
        const auto win = k.And(flagged, k.Below(draw, prob));
        const auto lose = k.AndNot(win, flagged);
        if (k.Any(win)) {
            const auto birth = k.And(win, k.Equal(c.state, k.zero));
            c.born = k.Pick(birth, k.step, c.born);
            c.age = k.Pick(birth, k.zero, c.age);
            c.state = k.Pick(win, k.one, c.state);
        }
        if (k.Any(lose)) {
            const auto restart = k.And(lose, k.Equal(prob, k.base));
            c.born = k.Pick(restart, k.step, c.born);
            c.prob = k.SquareWhere(lose, c.prob);
        }
    }
    c.gray = GrayOfAge(c.age, c.state);
}
