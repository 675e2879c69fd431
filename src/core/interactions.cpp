// Validation and canonical ordering of weighted interactions.
#include "core/interactions.hpp"
#include "common/assign_or_return.hpp"

#include <algorithm>
#include <cmath>

#include "common/work_poll.hpp"

namespace vendrel::core {

// Builds the identity from the bond and channel and hands it to from_identity, so this path and
// the table path share one set of channel and coefficient checks; no site range is checked here,
// since no site count is known.
Result<WeightedInteraction, InteractionError> WeightedInteraction::create(Bond bond, InteractionChannel channel,
                                                                          double coefficient) {
    return from_identity(InteractionIdentity::create(bond, std::move(channel)), coefficient);
}

Result<WeightedInteraction, InteractionError> WeightedInteraction::from_identity(InteractionIdentity identity,
                                                                                 double coefficient) {
    // The channel is checked before the coefficient, so a term that has both faults reports
    // InvalidChannel.
    if (!identity.channel().is_valid()) {
        return fail<InteractionError>(interaction_error::InvalidChannel{std::string(identity.channel().identifier())});
    }
    // std::isfinite refuses NaN, +inf and -inf; a zero coefficient is accepted.
    if (!std::isfinite(coefficient))
        return fail<InteractionError>(interaction_error::NonFiniteCoefficient{coefficient});
    return WeightedInteraction(std::move(identity), coefficient);
}

Result<InteractionTable, InteractionError> InteractionTable::create(SiteCount site_count,
                                                                    std::vector<InteractionTerm> terms) {
    std::vector<IdentityTerm> identities;
    identities.reserve(terms.size());
    WorkPoll poll;
    // The caller's terms are consumed: each channel is moved out into its identity, and the
    // coefficient is carried along unchanged for create_with_identities to check.
    for (InteractionTerm& term : terms) {
        poll(16);
        identities.push_back({InteractionIdentity::create(term.bond, std::move(term.channel)), term.coefficient});
    }
    return create_with_identities(site_count, std::move(identities));
}

Result<InteractionTable, InteractionError> InteractionTable::create_with_identities(SiteCount site_count,
                                                                                    std::vector<IdentityTerm> terms) {
    std::vector<WeightedInteraction> entries;
    entries.reserve(terms.size());
    // Every pass over the caller's terms reports its work, the sort's comparisons included (a throw
    // from one leaves the local entries in some order, and they are dropped).
    WorkPoll poll;
    // Each term is checked in the caller's order: channel, then both bond sites, then coefficient.
    // The first term that fails is reported before any sorting, so duplicates are looked for only
    // once every term is valid on its own.
    for (IdentityTerm& term : terms) {
        poll(16);
        const InteractionChannel& channel = term.identity.channel();
        if (!channel.is_valid()) {
            return fail<InteractionError>(interaction_error::InvalidChannel{std::string(channel.identifier())});
        }
        for (SiteId site : {term.identity.bond().first, term.identity.bond().second}) {
            if (!site_count.validate(site)) {
                return fail<InteractionError>(interaction_error::SiteOutOfRange{site, site_count.get()});
            }
        }
        // from_identity checks the channel again and yields NonFiniteCoefficient for a NaN or
        // infinite coefficient, which is returned unchanged.
        VENDREL_ASSIGN_OR_RETURN(auto entry,
                                 WeightedInteraction::from_identity(std::move(term.identity), term.coefficient), fail);
        entries.push_back(std::move(entry));
    }
    // Sorting by identity gives one canonical order whatever the input order.
    stable_sort_with_polls(
        entries,
        [](const WeightedInteraction& a, const WeightedInteraction& b) { return a.identity() <=> b.identity(); }, 16,
        poll);
    // After the sort, equal identities are adjacent, so one linear pass finds any duplicate; e.g.
    // sorted [A, B, B] reports B at index 2. With zero or one entry the loop does not run.
    for (std::size_t index = 1; index < entries.size(); ++index) {
        poll(4);
        if (entries[index - 1].identity() == entries[index].identity()) {
            return fail<InteractionError>(
                interaction_error::DuplicateIdentity{entries[index].bond(), entries[index].channel()});
        }
    }
    return InteractionTable(site_count, std::move(entries));
}

}  // namespace vendrel::core
