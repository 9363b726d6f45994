/** A list the service answered, or [] where the answer has none (missing, null or not a list). */
export const asList = (value) => (Array.isArray(value) ? value : [])
