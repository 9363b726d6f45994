// A form's rules checked with the validator the kit's form runs, for tests of the rules alone.
import Schema from 'async-validator'

// The validator reports each failure on the console as well; the messages are what is tested.
Schema.warning = () => {}

/** The messages the rules give for the values, field by field ({} when all pass). */
export async function ruleMessages(rules, values) {
  try {
    await new Schema(rules).validate(values, { first: false })
    return {}
  } catch ({ errors }) {
    return Object.fromEntries(errors.map((error) => [error.field, error.message]))
  }
}
